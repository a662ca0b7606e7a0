/*
 * Serves one accepted TCP connection: a TLS handshake, then a loop that reads one HTTP request per
 * fresh parser, routes it and writes the answer, until keep-alive ends, a step fails or a
 * WebSocket upgrade hands the stream to a detached session. A single StepDeadline, placed on the
 * shared timer wheel, bounds every step. Each step sets its own limit before it awaits, and when
 * that limit passes the socket is aborted, so the pending read or write ends with an error.
 * ConnectionCount keeps the open-connection figure for exactly the lifetime of this coroutine's
 * frame.
 */
#include "server/http/connection.h"

#include <array>

#include "server/accounts/throttle.h"
#include "server/rendezvous/ws_session.h"
#include "server/tls/tls_socket.h"

namespace corvane {

namespace {

constexpr auto kHandshakeTimeout = std::chrono::seconds(15);
constexpr auto kRequestTimeout = std::chrono::seconds(30);
// Given to parser.body_limit; a larger body makes the read fail with body_limit, which is answered
// with 413.
constexpr size_t kMaxBodyBytes = 64 * 1024;
// Given to parser.header_limit; an oversized header fails the read with another error, which is
// counted as 400.
constexpr unsigned kMaxHeaderBytes = 16 * 1024;

// Counts the connection for /metrics for as long as it lives.
class ConnectionCount {
public:
    // Relaxed order is enough: the figure is a standalone count that no other memory depends on.
    explicit ConnectionCount(Metrics& m) : m_(m) { m_.openConnections.fetch_add(1, std::memory_order_relaxed); }
    ~ConnectionCount() { m_.openConnections.fetch_sub(1, std::memory_order_relaxed); }
    ConnectionCount(const ConnectionCount&) = delete;
    ConnectionCount& operator=(const ConnectionCount&) = delete;

private:
    Metrics& m_;
};

// The connection's time limit for its current step, kept on the shared timer
// wheel: when it passes, the socket is shut down and the step's wait ends.
class StepDeadline {
public:
    // Registered for the next second while due is still 0, so onWheelTick polls it each second
    // until a step sets a limit; later limits only store into due and never call the wheel again.
    StepDeadline(TimerWheel& wheel, TlsSocket& tls) : state_(std::make_shared<State>(wheel, tls)) {
        wheel.schedule(state_, wheel.now() + 1);
    }
    // On the connection's executor, like the posted check below.
    ~StepDeadline() {
        // The State can outlive this object while a posted check holds it. Clearing due and tls
        // turns that check into a no-op, so it never aborts a stream that has moved into a
        // WebSocket session or been freed.
        state_->due.store(0, std::memory_order_relaxed);
        state_->tls = nullptr;
    }
    StepDeadline(const StepDeadline&) = delete;
    StepDeadline& operator=(const StepDeadline&) = delete;

    // Example: now() is 10 and limit is 30, so due is 41; the abort needs a tick with now >= 41,
    // at least 30 whole seconds even if second 10 was nearly over.
    void expiresAfter(std::chrono::seconds limit) {
        // Whole seconds on the wheel: never earlier than asked.
        state_->due.store(state_->wheel.now() + static_cast<uint32_t>(limit.count()) + 1, std::memory_order_relaxed);
    }
    // With due at 0 the entry keeps asking again every second without aborting.
    void expiresNever() { state_->due.store(0, std::memory_order_relaxed); }

private:
    struct State final : TimerWheel::Entry, std::enable_shared_from_this<State> {
        State(TimerWheel& w, TlsSocket& t) : wheel(w), tls(&t) {}
        // Runs on the wheel's executor, so it reads only the atomic due and posts the abort to the
        // socket's executor. The posted check reads due again because a new step may have moved it
        // in between: if due was 41 and becomes 72 before the post runs, now (41) < 72 and the
        // socket is left alone.
        uint32_t onWheelTick(uint32_t now) override {
            const uint32_t at = due.load(std::memory_order_relaxed);
            if (at == 0 || now < at) {
                return at == 0 ? now + 1 : at;
            }
            asio::post(executor, [self = shared_from_this()] {
                const uint32_t stillDue = self->due.load(std::memory_order_relaxed);
                if (self->tls && stillDue != 0 && self->wheel.now() >= stillDue) {
                    self->tls->abort();
                }
            });
            return now + 1;
        }
        TimerWheel& wheel;
        TlsSocket* tls;  // the connection's executor only; null once the connection moved on
        // Initialised from tls, which is declared just before it; keeping a copy lets the wheel
        // thread post without reading tls, which the connection's executor may clear.
        tcp::socket::executor_type executor = tls->get_executor();
        std::atomic<uint32_t> due{0};
    };
    std::shared_ptr<State> state_;
};

std::string clientAddress(TlsSocket& stream, const http::request<http::string_body>& req,
                          bool trustForwardedFor) {
    if (trustForwardedFor) {
        // The proxy appends the address it saw; earlier entries are the client's word.
        const auto forwarded = req["X-Forwarded-For"];
        if (!forwarded.empty()) {
            const auto comma = forwarded.rfind(',');
            std::string last(comma == beast::string_view::npos ? forwarded : forwarded.substr(comma + 1));
            std::erase(last, ' ');
            if (!last.empty()) {
                return last;
            }
        }
    }
    boost::system::error_code ec;
    const auto endpoint = stream.socket().remote_endpoint(ec);
    return ec ? std::string("unknown") : endpoint.address().to_string();
}

// Splits the target at its first '?': "/api/x?a=1" gives path "/api/x" and query "a=1"; without a
// '?', the whole target is the path and the query stays empty.
HttpRequest toHttpRequest(const http::request<http::string_body>& req, std::string clientIp) {
    HttpRequest r;
    r.method = std::string(req.method_string());
    const std::string_view target(req.target().data(), req.target().size());
    const auto q = target.find('?');
    r.path = std::string(target.substr(0, q));
    if (q != std::string_view::npos) {
        r.query = std::string(target.substr(q + 1));
    }
    r.body = req.body();
    r.authorization = std::string(req[http::field::authorization]);
    r.clientIp = std::move(clientIp);
    return r;
}

// Shared by the string and file responses, so both carry the same no-store and nosniff headers;
// Allow is set only when the route filled it.
template <class Body>
void commonHeaders(http::response<Body>& res, const HttpResponse& out, bool keepAlive, unsigned version) {
    res.version(version);
    res.result(out.status);
    res.set(http::field::server, "corvane-server");
    res.set(http::field::content_type, out.contentType);
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    if (out.allow) {
        res.set(http::field::allow, *out.allow);
    }
    res.keep_alive(keepAlive);
}

// Returns whether the write succeeded. If the file cannot be opened, control falls through and
// `out` is sent as a string response with its own body.
asio::awaitable<bool> writeResponse(TlsSocket& stream, StepDeadline& deadline, const HttpResponse& out, bool keepAlive,
                                    bool head, unsigned version) {
    boost::system::error_code ec;
    deadline.expiresAfter(kRequestTimeout);
    if (out.filePath) {
        http::response<http::file_body> res;
        res.body().open(out.filePath->c_str(), beast::file_mode::scan, ec);
        if (!ec) {
            commonHeaders(res, out, keepAlive, version);
            res.prepare_payload();
            if (head) {
                http::response_serializer<http::file_body> sr(res);
                co_await http::async_write_header(stream, sr, asio::redirect_error(asio::use_awaitable, ec));
            } else {
                // An archive is large and its pace is the client's.
                deadline.expiresNever();
                co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
            }
            co_return !ec;
        }
    }
    http::response<http::string_body> res;
    commonHeaders(res, out, keepAlive, version);
    res.body() = head ? std::string() : out.body;
    res.prepare_payload();
    if (head) {
        // prepare_payload set Content-Length to 0 for the emptied HEAD body; this restores the
        // length a GET would have announced.
        res.content_length(out.body.size());
    }
    co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
    co_return !ec;
}

// The five-second limit stops a peer that never answers the TLS close from holding the connection;
// the abort ends the wait.
asio::awaitable<void> closeTls(TlsSocket& stream, StepDeadline& deadline) {
    deadline.expiresAfter(std::chrono::seconds(5));
    co_await stream.shutdown();
}

// A client refused for its body size is usually still sending that body.
// Closing at once would reset the connection and take our answer with it on
// the client's side, so read and drop a bounded amount first.
asio::awaitable<void> drainRefusedBody(TlsSocket& stream, StepDeadline& deadline) {
    // At most 1 MiB, read in 16 KiB pieces under a two-second limit; any error ends it, including
    // peer close and the deadline's abort.
    constexpr size_t kMaxDrainBytes = 1024 * 1024;
    std::array<char, 16 * 1024> scratch{};
    size_t drained = 0;
    deadline.expiresAfter(std::chrono::seconds(2));
    while (drained < kMaxDrainBytes) {
        boost::system::error_code ec;
        drained += co_await stream.async_read_some(asio::buffer(scratch),
                                                   asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            break;
        }
    }
}

// Owns the session for as long as it runs.
asio::awaitable<void> runWebSocket(std::shared_ptr<rendezvous::WsSession> session, std::string key,
                                   std::string early) {
    // The parameters are taken by value, so this frame owns the session until run finishes.
    co_await session->run(std::move(key), std::move(early));
}

}  // namespace

// The socket is held by a unique_ptr so that an upgrade can move it into the session and still let
// this frame end.
asio::awaitable<void> serveConnection(tcp::socket socket, ConnectionServices services) {
    ConnectionCount count(services.metrics);
    auto stream = std::make_unique<TlsSocket>(std::move(socket), services.tls.native_handle());
    StepDeadline deadline(services.wheel, *stream);
    // The deadline is armed before the handshake, so a silent client is cut off after 15 seconds.
    deadline.expiresAfter(kHandshakeTimeout);
    if (!co_await stream->handshake()) {
        co_return;
    }
    // Kept across requests: bytes read past one request stay for the next parse and, on upgrade,
    // become the session's early data.
    beast::flat_buffer buffer;
    for (;;) {
        boost::system::error_code ec;
        // A new parser for each request, since a parser handles a single message.
        http::request_parser<http::string_body> parser;
        parser.body_limit(kMaxBodyBytes);
        parser.header_limit(kMaxHeaderBytes);
        deadline.expiresAfter(kRequestTimeout);
        co_await http::async_read(*stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
        if (ec == http::error::body_limit) {
            services.metrics.countHttpStatus(413);
            // The request was never fully parsed, so the answer uses HTTP/1.1 and no keep-alive.
            co_await writeResponse(*stream, deadline, errorResponse(413, "too_large"), false, false, 11);
            co_await drainRefusedBody(*stream, deadline);
            break;
        }
        if (ec) {
            // end_of_stream is the client closing between requests, which is not counted as an
            // error.
            if (ec != http::error::end_of_stream) {
                services.metrics.countHttpStatus(400);
            }
            break;
        }
        http::request<http::string_body> req = parser.release();
        const std::string_view target(req.target().data(), req.target().size());
        // Only "/ws" upgrades, with any query ignored; an upgrade to another path is routed like a
        // plain request.
        if (websocket::is_upgrade(req) && target.substr(0, target.find('?')) == "/ws") {
            const auto key = req[http::field::sec_websocket_key];
            // Only version 13 is accepted, and the key must be 24 characters, the base64 length of
            // 16 bytes.
            if (req[http::field::sec_websocket_version] != "13" || key.size() != 24) {
                services.metrics.countHttpStatus(400);
                co_await writeResponse(*stream, deadline, errorResponse(400, "bad_upgrade"), false, false,
                                       req.version());
                break;
            }
            // The lease counts this connection against its address and moves into the session,
            // which keeps it counted while it runs.
            auto lease = services.rendezvous.addresses.openConnection(
                accounts::addressKey(clientAddress(*stream, req, services.config.trustForwardedFor)));
            if (!lease) {
                services.metrics.countHttpStatus(429);
                co_await writeResponse(*stream, deadline, errorResponse(429, "too_many_connections"), false, false,
                                       req.version());
                break;
            }
            services.metrics.countHttpStatus(101);
            // Bytes the client sent after the upgrade request (frames sent before the 101
            // arrives). They are copied into a string because the buffer dies with this frame.
            const auto early = buffer.cdata();
            auto session = std::make_shared<rendezvous::WsSession>(
                std::move(stream), services.rendezvous,
                rendezvous::WsLimits{64 * 1024, services.config.limits.wsQueueBytes,
                                     services.config.limits.wsMessagesPerSecond, services.config.limits.wsBurst,
                                     std::chrono::seconds(services.config.limits.wsIdleSeconds)},
                services.wheel, std::move(*lease));
            // The session runs on its own: this frame, with the HTTP parser
            // and buffer, is not kept for the connection's whole life.
            auto executor = co_await asio::this_coro::executor;
            asio::co_spawn(executor,
                           runWebSocket(std::move(session), std::string(key),
                                        std::string(static_cast<const char*>(early.data()), early.size())),
                           asio::detached);
            // Returns without closeTls: the stream now belongs to the session. The deadline's
            // destructor then clears tls, so a late check cannot abort it.
            co_return;
        }
        const HttpResponse out = co_await services.routes.handle(
            toHttpRequest(req, clientAddress(*stream, req, services.config.trustForwardedFor)));
        services.metrics.countHttpStatus(out.status);
        // The loop ends when the write fails or the request did not ask for keep-alive.
        const bool keepAlive = req.keep_alive();
        if (!co_await writeResponse(*stream, deadline, out, keepAlive, req.method() == http::verb::head,
                                    req.version()) ||
            !keepAlive) {
            break;
        }
    }
    co_await closeTls(*stream, deadline);
}

}  // namespace corvane
