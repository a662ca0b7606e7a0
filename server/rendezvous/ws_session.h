#pragma once

#include "server/core/net.h"

#include <atomic>
#include <deque>
#include <memory>
#include <optional>

#include "server/rendezvous/message_handler.h"
#include "server/rendezvous/rate_limiter.h"

namespace corvane::rendezvous {

struct WsLimits {
    size_t maxFrameBytes = 64 * 1024;
    size_t maxQueuedBytes = 1 << 20;
    double messagesPerSecond = 100;
    double burst = 400;
    std::chrono::seconds idle{60};
};

// One rendezvous WebSocket over TLS. Reads on its strand in a coroutine;
// writes go through a byte-capped queue drained by one write at a time.
class WsSession final : public Peer, public std::enable_shared_from_this<WsSession> {
public:
    WsSession(TlsStream stream, HandlerServices services, WsLimits limits);
    ~WsSession() override;

    // Completes the upgrade and serves until the connection ends.
    asio::awaitable<void> run(http::request<http::string_body> upgrade);

    bool deliver(Frame text) override;
    void replace() override;

private:
    void writeNext();

    websocket::stream<TlsStream> ws_;
    HandlerServices services_;
    WsLimits limits_;
    std::optional<MessageHandler> handler_;
    RateLimiter rate_;
    std::deque<Frame> queue_;  // on the strand
    bool writing_ = false;     // on the strand
    std::atomic<size_t> queuedBytes_{0};
    std::atomic<bool> closed_{false};
};

}  // namespace corvane::rendezvous
