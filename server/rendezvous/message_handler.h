#pragma once

#include "server/core/net.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "server/core/blocking_pool.h"
#include "server/core/metrics.h"
#include "server/rendezvous/address_limits.h"
#include "server/rendezvous/device_registry.h"
#include "server/rendezvous/protocol.h"
#include "server/rendezvous/rate_limiter.h"
#include "server/rendezvous/router.h"

namespace corvane::rendezvous {

struct HandlerServices {
    Router& router;
    DeviceRegistry& devices;
    BlockingPool& blocking;
    Metrics& metrics;
    AddressLimits& addresses;
};

// The rendezvous protocol of one connection: registration, relaying with the
// sender's ID as "from", peer-offline and presence. Runs on the connection's
// strand, one message at a time.
class MessageHandler {
public:
    // `addressKey`: the throttling key of the client's address.
    MessageHandler(HandlerServices services, std::weak_ptr<Peer> self, std::string addressKey);

    // False when the connection should be closed (storage failure during
    // registration; the client then reconnects and tries again).
    asio::awaitable<bool> onText(std::string_view text);
    // The connection ended: its ID is no longer online here.
    asio::awaitable<void> onClosed();

    const std::optional<std::string>& id() const { return id_; }

private:
    asio::awaitable<bool> onRegister(const RegisterMessage& message);
    asio::awaitable<void> onRelay(const RelayMessage& message);
    asio::awaitable<void> onPresence(const PresenceMessage& message);
    void reply(const std::string& text);

    HandlerServices services_;
    std::weak_ptr<Peer> self_;
    std::optional<std::string> id_;
    const std::string addressKey_;
    // IDs this connection may look up: what the application asks every 6 s,
    // with room for one early query.
    RateLimiter presenceBudget_;
};

}  // namespace corvane::rendezvous
