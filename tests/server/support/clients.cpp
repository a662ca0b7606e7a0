#include <utility>  // before Asio: Boost 1.74's awaitable.hpp needs it

#include "clients.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace corvane::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// The context trusts only caFile, and verify_peer makes the handshake fail on any certificate it
// does not chain to. load_verify_file throws when the file cannot be read.
asio::ssl::context clientContext(const std::string& caFile) {
    asio::ssl::context ctx(asio::ssl::context::tls_client);
    ctx.load_verify_file(caFile);
    ctx.set_verify_mode(asio::ssl::verify_peer);
    return ctx;
}

template <class Stream>
void prepareTls(Stream& stream) {
    // Verified as "localhost": the name in the local certificate.
    SSL_set_tlsext_host_name(stream.native_handle(), "localhost");
    stream.set_verify_callback(asio::ssl::host_name_verification("localhost"));
}

}  // namespace

// Any exception, from connecting, the handshake, writing or reading, is caught and yields status 0
// with an empty body.
HttpResult httpsRequest(uint16_t port, const std::string& caFile, const std::string& method, const std::string& target,
                        const std::string& body, const std::map<std::string, std::string>& headers) {
    HttpResult result;
    try {
        asio::io_context io;
        auto ctx = clientContext(caFile);
        beast::ssl_stream<beast::tcp_stream> stream(io, ctx);
        prepareTls(stream);
        beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(30));
        beast::get_lowest_layer(stream).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        stream.handshake(asio::ssl::stream_base::client);
        // 11 is Beast's encoding of HTTP/1.1.
        http::request<http::string_body> req(http::string_to_verb(method), target, 11);
        req.set(http::field::host, "localhost");
        for (const auto& [name, value] : headers) {
            req.set(name, value);
        }
        req.body() = body;
        // Sets Content-Length to match the body.
        req.prepare_payload();
        http::write(stream, req);
        beast::flat_buffer buffer;
        http::response_parser<http::string_body> parser;
        // Raises Beast's default body limit to 64 MiB so large responses are read instead of
        // failing.
        parser.body_limit(64 * 1024 * 1024);
        // A HEAD response announces a Content-Length but sends no body; skip(true) stops the
        // parser from waiting for those bytes.
        if (method == "HEAD") {
            parser.skip(true);
        }
        http::read(stream, buffer, parser);
        const auto& res = parser.get();
        result.status = static_cast<int>(res.result_int());
        result.body = res.body();
        // Names are lower-cased, e.g. "Content-Type" becomes "content-type". A repeated header
        // keeps only its last value.
        for (const auto& field : res) {
            std::string name(field.name_string().data(), field.name_string().size());
            for (char& c : name) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            result.headers[name] = std::string(field.value().data(), field.value().size());
        }
        // The TLS shutdown result is ignored, since the response is already in hand.
        beast::error_code ec;
        stream.shutdown(ec);
    } catch (const std::exception&) {
        result.status = 0;
    }
    return result;
}

// The mutex guards inbox, ended and stalled, which are shared between the io thread and callers.
// changed is notified on each new message and when the connection ends.
struct WsClient::Impl {
    asio::io_context io;
    // Keeps io.run() going after the connection ended, so writes fail fast
    // instead of never running.
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    asio::ssl::context ctx;
    websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws;
    beast::flat_buffer buffer;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> inbox;
    bool ended = false;
    bool stalled = false;

    // Connecting, the TLS handshake and the WebSocket upgrade all run synchronously on the
    // caller's thread and throw on failure. The first read is queued before io.run() starts, so
    // the loop has work from the start.
    Impl(uint16_t port, const std::string& caFile) : ctx(clientContext(caFile)), ws(io, ctx) {
        prepareTls(ws.next_layer());
        beast::get_lowest_layer(ws).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        ws.next_layer().handshake(asio::ssl::stream_base::client);
        ws.handshake("localhost", "/ws");
        readNext();
        thread = std::thread([this] { io.run(); });
    }

    // The buffer is cleared before each read so each inbox entry holds one message. Binary frames
    // are dropped. Once stalled is set, no further read is started, so unread data backs up on the
    // socket.
    void readNext() {
        buffer.clear();
        ws.async_read(buffer, [this](beast::error_code ec, size_t) {
            std::lock_guard lock(mutex);
            if (ec) {
                ended = true;
                changed.notify_all();
                return;
            }
            if (ws.got_text()) {
                inbox.push_back(beast::buffers_to_string(buffer.cdata()));
                changed.notify_all();
            }
            if (!stalled) {
                readNext();
            }
        });
    }

    // The shared payload keeps the bytes alive until async_write finishes, and posting runs the
    // write on the io thread that owns ws. The wait is capped at 10 seconds and the write error is
    // ignored, so send returns even after the connection is gone.
    void write(std::string data, bool text) {
        auto payload = std::make_shared<std::string>(std::move(data));
        auto done = std::make_shared<std::promise<void>>();
        auto future = done->get_future();
        asio::post(io, [this, payload, done, text] {
            ws.text(text);
            ws.async_write(asio::buffer(*payload), [payload, done](beast::error_code, size_t) { done->set_value(); });
        });
        future.wait_for(std::chrono::seconds(10));
    }

    // The close is posted to the io thread. The destructor waits up to 5 seconds for ended, then
    // drops the work guard so run() can return, and joins the thread.
    ~Impl() {
        asio::post(io, [this] {
            if (ws.is_open()) {
                ws.async_close(websocket::close_code::normal, [](beast::error_code) {});
            }
        });
        {
            // The close handshake ends the read loop.
            std::unique_lock lock(mutex);
            changed.wait_for(lock, std::chrono::seconds(5), [&] { return ended; });
        }
        work.reset();
        io.stop();
        thread.join();
    }
};

WsClient::WsClient(uint16_t port, const std::string& caFile) : impl_(std::make_unique<Impl>(port, caFile)) {}
WsClient::~WsClient() = default;

void WsClient::send(const std::string& text) { impl_->write(text, true); }
void WsClient::sendBinary(const std::string& bytes) { impl_->write(bytes, false); }

// Messages already queued are still handed out after the connection ended. nullopt comes only when
// the inbox is empty at the timeout or end.
std::optional<std::string> WsClient::receive(std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->mutex);
    impl_->changed.wait_for(lock, timeout, [&] { return !impl_->inbox.empty() || impl_->ended; });
    if (impl_->inbox.empty()) {
        return std::nullopt;
    }
    std::string text = std::move(impl_->inbox.front());
    impl_->inbox.pop_front();
    return text;
}

// This takes effect after the read in progress completes, since the handler checks stalled before
// starting the next read.
void WsClient::stopReading() {
    std::lock_guard lock(impl_->mutex);
    impl_->stalled = true;
}

bool WsClient::waitClosed(std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->ended; });
}

}  // namespace corvane::test
