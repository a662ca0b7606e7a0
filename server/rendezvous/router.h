#pragma once

#include "server/core/net.h"

#include <memory>
#include <string>
#include <vector>

#include "server/rendezvous/peer.h"

namespace corvane::rendezvous {

enum class Delivery { Delivered, Offline, Dropped };

// Where a client ID is connected: this node only, or any node of a cluster.
class Router {
public:
    virtual ~Router() = default;
    // Makes `peer` the connection of `id`; an earlier one, on any node, is closed.
    virtual asio::awaitable<void> attach(const std::string& id, std::shared_ptr<Peer> peer) = 0;
    virtual asio::awaitable<void> detach(const std::string& id, const Peer* peer) = 0;
    // Messages from one caller to one ID arrive in the order of the calls,
    // provided the caller awaits each call before the next.
    // `text` must stay valid until the call completes.
    virtual asio::awaitable<Delivery> deliver(const std::string& to, std::string_view text) = 0;
    // The subset of `ids` connected now, in their order.
    virtual asio::awaitable<std::vector<std::string>> online(const std::vector<std::string>& ids) = 0;
};

}  // namespace corvane::rendezvous
