#include "server/rendezvous/ws_session.h"

namespace corvane::rendezvous {

WsSession::WsSession(TlsStream stream, HandlerServices services, WsLimits limits)
    : ws_(std::move(stream)),
      services_(services),
      limits_(limits),
      rate_(limits.messagesPerSecond, limits.burst) {
    services_.metrics.websocketConnections.fetch_add(1, std::memory_order_relaxed);
}

WsSession::~WsSession() { services_.metrics.websocketConnections.fetch_sub(1, std::memory_order_relaxed); }

asio::awaitable<void> WsSession::run(http::request<http::string_body> upgrade) {
    auto self = shared_from_this();
    handler_.emplace(services_, weak_from_this());
    // The HTTP layer's deadline no longer applies; the WebSocket's own
    // timeouts take over (idle ping, then close when no pong comes).
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = std::chrono::seconds(20);
    timeouts.idle_timeout = limits_.idle;
    timeouts.keep_alive_pings = true;
    ws_.set_option(timeouts);
    ws_.read_message_max(limits_.maxFrameBytes);
    ws_.auto_fragment(false);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "corvane-server"); }));

    boost::system::error_code ec;
    co_await ws_.async_accept(upgrade, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
        closed_ = true;
        co_return;
    }
    beast::flat_buffer buffer;
    for (;;) {
        buffer.clear();
        co_await ws_.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            break;
        }
        // Binary frames carry nothing of ours; they are ignored, not fatal.
        if (!ws_.got_text()) {
            continue;
        }
        if (!rate_.allow()) {
            services_.metrics.messagesDropped.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        const auto data = buffer.cdata();
        const std::string_view text(static_cast<const char*>(data.data()), data.size());
        if (!co_await handler_->onText(text)) {
            break;
        }
    }
    closed_ = true;
    co_await handler_->onClosed();
    if (ws_.is_open()) {
        co_await ws_.async_close(websocket::close_code::going_away, asio::redirect_error(asio::use_awaitable, ec));
    }
}

bool WsSession::deliver(Frame text) {
    if (closed_.load(std::memory_order_relaxed)) {
        return false;
    }
    const size_t size = text->size();
    if (queuedBytes_.fetch_add(size, std::memory_order_relaxed) + size > limits_.maxQueuedBytes) {
        queuedBytes_.fetch_sub(size, std::memory_order_relaxed);
        return false;
    }
    asio::post(ws_.get_executor(), [self = shared_from_this(), text = std::move(text)]() mutable {
        self->queue_.push_back(std::move(text));
        if (!self->writing_) {
            self->writeNext();
        }
    });
    return true;
}

void WsSession::writeNext() {
    writing_ = true;
    ws_.text(true);
    ws_.async_write(asio::buffer(*queue_.front()), [self = shared_from_this()](boost::system::error_code ec, size_t) {
        self->queuedBytes_.fetch_sub(self->queue_.front()->size(), std::memory_order_relaxed);
        self->queue_.pop_front();
        if (ec) {
            // The read loop sees the same failure and ends the session.
            self->writing_ = false;
            for (const auto& frame : self->queue_) {
                self->queuedBytes_.fetch_sub(frame->size(), std::memory_order_relaxed);
            }
            self->queue_.clear();
            return;
        }
        if (self->queue_.empty()) {
            self->writing_ = false;
        } else {
            self->writeNext();
        }
    });
}

void WsSession::replace() {
    asio::post(ws_.get_executor(), [self = shared_from_this()] {
        if (self->closed_.exchange(true)) {
            return;
        }
        self->ws_.async_close(websocket::close_reason(websocket::close_code::policy_error, "replaced"),
                              [self](boost::system::error_code) {});
    });
}

}  // namespace corvane::rendezvous
