#pragma once

#include "server/core/net.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "server/core/timer_wheel.h"
#include "server/http/websocket.h"
#include "server/rendezvous/message_handler.h"
#include "server/rendezvous/rate_limiter.h"
#include "server/tls/tls_socket.h"

namespace corvane::rendezvous {

struct WsLimits {
    size_t maxFrameBytes = 64 * 1024;
    size_t maxQueuedBytes = 1 << 20;
    double messagesPerSecond = 100;
    double burst = 400;
    std::chrono::seconds idle{60};
};

// One rendezvous WebSocket over TLS. The read loop waits for the socket
// without holding a buffer and handles one message at a time on the
// connection's executor. Deliveries from any thread go into a byte-capped
// outbox; one writer drains it, everything queued at that moment in one TLS
// write. Idle pings and the idle close come from the shared timer wheel.
class WsSession final : public Peer, public TimerWheel::Entry, public std::enable_shared_from_this<WsSession> {
public:
    // `address`: the client address's hold on one of its connections.
    WsSession(std::unique_ptr<TlsSocket> tls, HandlerServices services, WsLimits limits, TimerWheel& wheel,
              AddressLimits::Lease address);
    ~WsSession() override;

    // Answers the upgrade whose Sec-WebSocket-Key is `key`, takes `early`
    // (bytes that came after the upgrade request) as received, and serves
    // until the connection ends.
    asio::awaitable<void> run(std::string key, std::string early);

    bool deliver(std::string_view text) override;
    void replace() override;
    uint32_t onWheelTick(uint32_t now) override;

private:
    enum class Next { Message, NeedMore, Close };
    // Parses frames from the inbox, answering control frames, up to the next
    // whole text message (`text`, valid until the next call).
    Next nextMessage(std::string_view& text);
    // Forgets the parsed part of the inbox.
    void dropHandled();
    // Queues bytes past the cap (control frames, the upgrade answer).
    void sendRaw(std::string_view bytes);
    void sendControl(WsOpcode opcode, std::string_view payload);
    // Queues the close frame; nothing is sent after it.
    void closeWith(WsClose code, std::string_view reason = {});
    // Starts the writer unless it runs; call without the lock.
    void kickWriter();
    void writeOut();

    std::unique_ptr<TlsSocket> tls_;
    HandlerServices services_;
    WsLimits limits_;
    TimerWheel& wheel_;
    AddressLimits::Lease address_;
    std::optional<MessageHandler> handler_;
    RateLimiter rate_;
    // Read loop only.
    std::string inbox_;    // received, not yet handled
    size_t handled_ = 0;   // bytes of inbox_ already parsed
    std::string message_;  // a fragmented message being put together
    std::optional<WsOpcode> fragmented_;
    // Any thread, under outMutex_.
    std::mutex outMutex_;
    std::string outbox_;      // plaintext frames for the writer
    size_t queuedBytes_ = 0;  // in outbox_ and in the write under way
    bool writerActive_ = false;
    bool closing_ = false;  // the close frame is queued
    // Timer wheel.
    std::atomic<uint32_t> lastHeard_{0};
    uint32_t pingedFor_ = 0;  // the wheel's executor only
};

}  // namespace corvane::rendezvous
