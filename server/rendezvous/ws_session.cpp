/*
 * Runs one WebSocket connection over TLS after the HTTP upgrade: run sends the 101 response, then
 * loops parsing client frames out of inbox_, rate-limiting text messages and handing them to a
 * MessageHandler, and reads more bytes when no whole frame is left. Output from any thread is
 * appended to outbox_ under outMutex_; writerActive_ lets only one writeOut chain run at a time,
 * sealing and sending batches on the socket's executor. closing_ stops all queuing once a close
 * frame is queued, after which the writer shuts TLS down. A timer wheel calls onWheelTick to ping
 * quiet connections and abort idle ones.
 */
#include "server/rendezvous/ws_session.h"

namespace corvane::rendezvous {

namespace {

// Bytes read from one connection before others get their turn.
constexpr size_t kReadTurn = 256 * 1024;

}  // namespace

WsSession::WsSession(std::unique_ptr<TlsSocket> tls, HandlerServices services, WsLimits limits, TimerWheel& wheel,
                     AddressLimits::Lease address)
    : tls_(std::move(tls)),
      services_(services),
      limits_(limits),
      wheel_(wheel),
      address_(std::move(address)),
      rate_(limits.messagesPerSecond, limits.burst) {
    // The HTTP connection that upgraded is gone; the session counts as the
    // open connection now, also for the connection limit.
    services_.metrics.openConnections.fetch_add(1, std::memory_order_relaxed);
    services_.metrics.websocketConnections.fetch_add(1, std::memory_order_relaxed);
}

// Undoes both counts from the constructor, whether or not run ever started.
WsSession::~WsSession() {
    services_.metrics.websocketConnections.fetch_sub(1, std::memory_order_relaxed);
    services_.metrics.openConnections.fetch_sub(1, std::memory_order_relaxed);
}

asio::awaitable<void> WsSession::run(std::string key, std::string early) {
    auto self = shared_from_this();
    // The handler holds only a weak reference, so it does not keep the session alive on its own.
    handler_.emplace(services_, weak_from_this(), address_.key());
    lastHeard_.store(wheel_.now(), std::memory_order_relaxed);
    // The first tick comes after half the idle time, when a ping may be due; with an idle of 60
    // ticks it comes 30 ticks later.
    wheel_.schedule(self, wheel_.now() + static_cast<uint32_t>(limits_.idle.count() / 2));
    sendRaw("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: " +
            websocketAccept(key) + "\r\nServer: corvane-server\r\n\r\n");
    // Bytes that arrived with the upgrade request are parsed as frames first.
    inbox_ = std::move(early);
    // One coroutine, no nested ones per frame: g++ 12 miscompiles some
    // co_await forms, and a flat loop keeps the frame small.
    size_t turn = 0;
    for (;;) {
        // Every whole message already received, one at a time.
        std::string_view text;
        Next next;
        while ((next = nextMessage(text)) == Next::Message) {
            // A message over the rate is counted and dropped without a reply, and the loop moves
            // on to the next one.
            if (!rate_.allow()) {
                services_.metrics.messagesDropped.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            const bool keep = co_await handler_->onText(text);
            if (!keep) {
                next = Next::Close;
                break;
            }
        }
        // Only after the inner loop, so the views into inbox_ that text holds stay valid while the
        // handler runs.
        dropHandled();
        if (next == Next::Close) {
            break;
        }
        // Then more bytes: what TLS has already, else after the socket's wait.
        size_t got = 0;
        TlsSocket::Read read = TlsSocket::Read::Empty;
        if (tls_->hasBuffered()) {
            read = tls_->readInto(inbox_, got);
        }
        if (read == TlsSocket::Read::Empty) {
            // Reading may have produced records of its own (a key update).
            if (tls_->hasSealed()) {
                kickWriter();
            }
            boost::system::error_code ec;
            // Errors land in ec instead of throwing; a failed wait ends the session only if
            // nothing can be read afterwards.
            co_await tls_->waitReadable(asio::redirect_error(asio::use_awaitable, ec));
            // Any readiness counts as hearing from the client for the idle timer.
            lastHeard_.store(wheel_.now(), std::memory_order_relaxed);
            turn = 0;
            read = tls_->readInto(inbox_, got);
            if (read == TlsSocket::Read::Empty && ec) {
                read = TlsSocket::Read::Ended;
            }
        }
        if (read == TlsSocket::Read::Ended) {
            break;
        }
        turn += got;
        // After 256 KiB read without waiting on the socket, the coroutine reposts itself so that
        // other work on the executor gets to run.
        if (turn >= kReadTurn) {
            turn = 0;
            co_await asio::post(tls_->get_executor(), asio::use_awaitable);
        }
    }
    // Queues a close frame unless one is already queued; closeWith ignores repeat calls.
    closeWith(WsClose::GoingAway);
    std::string().swap(inbox_);
    std::string().swap(message_);
    // The handler's detach runs last, after both buffers are freed.
    co_await handler_->onClosed();
}

WsSession::Next WsSession::nextMessage(std::string_view& text) {
    // A message put together from fragments was handled by now.
    if (!fragmented_ && !message_.empty()) {
        std::string().swap(message_);
    }
    for (;;) {
        WsFrame frame;
        size_t used = 0;
        // The room given to parseClientFrame is what is left of maxFrameBytes after the fragments
        // already gathered, so it also bounds a fragmented message's total size.
        const size_t room = limits_.maxFrameBytes - message_.size();
        const WsParse parsed =
            parseClientFrame(inbox_.data() + handled_, inbox_.size() - handled_, room, frame, used);
        if (parsed == WsParse::NeedMore) {
            return Next::NeedMore;
        }
        if (parsed != WsParse::Frame) {
            closeWith(parsed == WsParse::TooBig ? WsClose::TooBig : WsClose::ProtocolError);
            return Next::Close;
        }
        // handled_ moves past each frame; its bytes stay in inbox_ until dropHandled, so payload
        // views remain valid.
        handled_ += used;
        switch (frame.opcode) {
            case WsOpcode::Ping:
                // The pong echoes the ping's payload.
                sendControl(WsOpcode::Pong, frame.payload);
                break;
            case WsOpcode::Pong:
                break;
            case WsOpcode::Close:
                closeWith(WsClose::Normal);
                return Next::Close;
            case WsOpcode::Text:
            case WsOpcode::Binary:
                if (fragmented_) {
                    closeWith(WsClose::ProtocolError);
                    return Next::Close;
                }
                if (!frame.fin) {
                    // fragmented_ records the first frame's opcode; a new text or binary frame
                    // before the final continuation is a protocol error above.
                    fragmented_ = frame.opcode;
                    message_.assign(frame.payload);
                } else if (frame.opcode == WsOpcode::Text) {
                    // text points into inbox_ and stays valid until dropHandled runs after the
                    // inner loop.
                    text = frame.payload;
                    return Next::Message;
                }
                // Binary frames carry nothing of ours; they are ignored, not fatal.
                break;
            case WsOpcode::Continuation:
                if (!fragmented_) {
                    closeWith(WsClose::ProtocolError);
                    return Next::Close;
                }
                message_.append(frame.payload);
                if (frame.fin) {
                    const bool isText = *fragmented_ == WsOpcode::Text;
                    fragmented_.reset();
                    if (isText) {
                        // message_ stays filled until the next call finds fragmented_ clear and
                        // frees it.
                        text = message_;
                        return Next::Message;
                    }
                    // A completed binary message is discarded.
                    std::string().swap(message_);
                }
                break;
        }
    }
}

void WsSession::dropHandled() {
    inbox_.erase(0, handled_);
    handled_ = 0;
    if (inbox_.empty()) {
        // Nothing kept while idle.
        std::string().swap(inbox_);
    }
}

bool WsSession::deliver(std::string_view text) {
    // The framed size, header included, is what counts against maxQueuedBytes.
    const size_t size = serverFrameSize(text.size());
    {
        std::lock_guard lock(outMutex_);
        // Over the limit, or once a close frame is queued, the frame is refused and the caller
        // learns it was dropped.
        if (closing_ || queuedBytes_ + size > limits_.maxQueuedBytes) {
            return false;
        }
        appendServerFrame(outbox_, WsOpcode::Text, text);
        queuedBytes_ += size;
        // A writer already running picks this frame up in its next batch.
        if (writerActive_) {
            return true;
        }
        writerActive_ = true;
    }
    // Posting instead of calling writeOut keeps TLS work on the socket's executor, whatever thread
    // deliver runs on.
    asio::post(tls_->get_executor(), [self = shared_from_this()] { self->writeOut(); });
    return true;
}

void WsSession::sendRaw(std::string_view bytes) {
    {
        std::lock_guard lock(outMutex_);
        // Nothing is queued after the close frame.
        if (closing_) {
            return;
        }
        outbox_.append(bytes);
        queuedBytes_ += bytes.size();
    }
    kickWriter();
}

void WsSession::sendControl(WsOpcode opcode, std::string_view payload) {
    std::string frame;
    appendServerFrame(frame, opcode, payload);
    sendRaw(frame);
}

void WsSession::closeWith(WsClose code, std::string_view reason) {
    std::string frame;
    appendCloseFrame(frame, code, reason);
    {
        std::lock_guard lock(outMutex_);
        if (closing_) {
            return;
        }
        outbox_.append(frame);
        queuedBytes_ += frame.size();
        // From here deliver, sendRaw and further closes are refused, so the close frame is the
        // last thing queued.
        closing_ = true;
    }
    kickWriter();
}

void WsSession::kickWriter() {
    {
        std::lock_guard lock(outMutex_);
        if (writerActive_) {
            return;
        }
        writerActive_ = true;
    }
    asio::post(tls_->get_executor(), [self = shared_from_this()] { self->writeOut(); });
}

void WsSession::writeOut() {
    std::string batch;
    {
        std::lock_guard lock(outMutex_);
        // Takes the whole outbox at once; frames queued while this batch is sent go out in the
        // next one.
        batch.swap(outbox_);
        if (batch.empty() && !tls_->hasSealed()) {
            if (!closing_) {
                writerActive_ = false;
                return;
            }
            // Everything up to the close frame is out: close_notify, then
            // the socket. The writer stays "active" so nothing starts again.
            asio::co_spawn(
                tls_->get_executor(),
                [self = shared_from_this()]() -> asio::awaitable<void> { co_await self->tls_->shutdown(); },
                asio::detached);
            return;
        }
    }
    // A sealing failure aborts the connection and leaves writerActive_ set, so no writer starts
    // again.
    if (!tls_->seal(batch)) {
        tls_->abort();
        return;
    }
    tls_->sendSealed([self = shared_from_this(), sent = batch.size()](boost::system::error_code ec) {
        {
            std::lock_guard lock(self->outMutex_);
            // Subtracts the same byte count the senders added for this batch.
            self->queuedBytes_ -= sent;
            if (ec) {
                // The read loop sees the same failure and ends the session.
                self->closing_ = true;
                // Pending outbox bytes are subtracted too, so queuedBytes_ drops back;
                // writerActive_ stays set, so nothing more is written.
                self->queuedBytes_ -= self->outbox_.size();
                std::string().swap(self->outbox_);
                return;
            }
        }
        // Keeps going until the outbox is empty and no sealed records remain.
        self->writeOut();
    });
}

// The "replaced" reason tells the old client that a newer connection took its ID.
void WsSession::replace() { closeWith(WsClose::PolicyViolation, "replaced"); }

uint32_t WsSession::onWheelTick(uint32_t now) {
    const uint32_t heard = lastHeard_.load(std::memory_order_relaxed);
    const auto idle = static_cast<uint32_t>(limits_.idle.count());
    // The return value is the next tick wanted. With idle 60 and last heard at 100, a tick at 130
    // pings and asks for 160; at 160 or later the socket is aborted.
    if (now >= heard + idle) {
        asio::post(tls_->get_executor(), [self = shared_from_this()] { self->tls_->abort(); });
        return 0;
    }
    if (now >= heard + idle / 2) {
        // pingedFor_ allows one ping per silent period: a later tick with the same heard value
        // sends none.
        if (pingedFor_ != heard) {
            pingedFor_ = heard;
            sendControl(WsOpcode::Ping, {});
        }
        return heard + idle;
    }
    return heard + idle / 2;
}

}  // namespace corvane::rendezvous
