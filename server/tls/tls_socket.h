#pragma once

#include "server/core/net.h"

#include <openssl/ssl.h>

#include <memory>
#include <string>
#include <string_view>

#include "server/tls/tls13_records.h"

namespace corvane {

// TLS straight on a non-blocking socket: OpenSSL reads the descriptor itself
// and seals outgoing records into a string that goes out with an ordinary
// Asio write. asio::ssl::stream keeps two 17 KiB buffers per connection for
// its whole life; this keeps none while idle (with SSL_MODE_RELEASE_BUFFERS
// OpenSSL drops its own). After a TLS 1.3 handshake OpenSSL's connection
// object goes too and Tls13Records protects the records: an idle rendezvous
// connection then costs little more than its socket.
//
// Not thread-safe: every call on the connection's executor. Not movable:
// OpenSSL's write side points at this object.
class TlsSocket {
public:
    using executor_type = tcp::socket::executor_type;

    // `context` must have been prepared with prepareContext().
    TlsSocket(tcp::socket socket, SSL_CTX* context);
    ~TlsSocket();
    // Settings of the server context that the hand-over after the handshake
    // relies on.
    static void prepareContext(SSL_CTX* context);
    TlsSocket(const TlsSocket&) = delete;
    TlsSocket& operator=(const TlsSocket&) = delete;

    executor_type get_executor() { return socket_.get_executor(); }
    tcp::socket& socket() { return socket_; }

    enum class Read { Data, Empty, Ended };
    // Decrypts what has arrived, at most `size` bytes. Empty: nothing more
    // until the socket is readable again. Ended: closed by the peer or failed.
    Read read(char* data, size_t size, size_t& got);
    // The same, appending whatever has arrived to `out`.
    Read readInto(std::string& out, size_t& got);
    // Encrypts `plain` into the outgoing records; false when the connection
    // failed.
    bool seal(std::string_view plain);
    bool hasSealed() const { return !sealed_.empty(); }
    // Whether OpenSSL holds received bytes that read() can return without
    // the socket. When not, wait for the socket before reading: a read that
    // finds nothing makes OpenSSL allocate its 17 KiB record buffer and keep
    // it for as long as the connection stays idle.
    // After the hand-over also once the end is known, so that the next read
    // reports it without waiting for the socket.
    bool hasBuffered() const { return records_ ? !plain_.empty() || ended_ : SSL_has_pending(ssl_) == 1; }
    // Whether the records are protected here rather than by OpenSSL.
    bool handedOver() const { return records_ != nullptr; }

    // Completes when the socket has something to read, without reading it
    // (a one-byte peek: Asio's plain readiness wait can miss an edge that
    // came before it was queued).
    template <class Token>
    auto waitReadable(Token&& token) {
        return socket_.async_receive(asio::buffer(&peek_, 1), tcp::socket::message_peek, std::forward<Token>(token));
    }
    // Sends every sealed byte; `handler(error_code)`. One at a time.
    template <class Handler>
    void sendSealed(Handler&& handler) {
        sending_.swap(sealed_);
        asio::async_write(socket_, asio::buffer(sending_),
                          [this, handler = std::forward<Handler>(handler)](boost::system::error_code ec,
                                                                          size_t) mutable {
                              // Released, not kept: idle connections hold no buffers.
                              std::string().swap(sending_);
                              handler(ec);
                          });
    }

    // Server side of the handshake, with whatever it sends flushed.
    asio::awaitable<bool> handshake();
    // Sends close_notify (best effort) and shuts the socket down. The
    // descriptor stays open until destruction, so a late read can never reach
    // a descriptor number that another connection got meanwhile.
    asio::awaitable<void> shutdown();
    // Ends the connection now: pending waits complete, later reads end.
    void abort();

    // Asio's stream interface, for Beast's HTTP parser and serializer.
    template <class MutableBuffers, class Token>
    auto async_read_some(const MutableBuffers& buffers, Token&& token);
    template <class ConstBuffers, class Token>
    auto async_write_some(const ConstBuffers& buffers, Token&& token);

private:
    struct Secrets;
    static void onKeyLog(const SSL* ssl, const char* line);
    asio::awaitable<bool> flush();
    // After a TLS 1.3 handshake: OpenSSL's object gives way to Tls13Records.
    void handOver();
    // Received records, decrypted, appended to `out`.
    Read receiveRecords(std::string& out);

    tcp::socket socket_;
    SSL* ssl_;  // null once handed over
    std::unique_ptr<Secrets> secrets_;  // during the handshake
    std::unique_ptr<Tls13Records> records_;
    std::string plain_;    // decrypted, not yet read (after the hand-over)
    bool ended_ = false;   // after the hand-over: closed by the peer or failed
    std::string sealed_;   // records waiting to be sent
    std::string sending_;  // records being sent
    char peek_ = 0;
};

namespace tls_detail {

// async_read_some: decrypts what is there, or waits for the socket first.
struct ReadOp {
    TlsSocket& tls;
    asio::mutable_buffer buffer;
    bool waited = false;

    template <class Self>
    void operator()(Self& self, boost::system::error_code ec = {}, size_t = 0) {
        size_t got = 0;
        const auto read =
            buffer.size() == 0 ? TlsSocket::Read::Data : tls.read(static_cast<char*>(buffer.data()), buffer.size(), got);
        switch (read) {
            case TlsSocket::Read::Data:
                return finish(self, {}, got);
            case TlsSocket::Read::Ended:
                return finish(self, asio::error::eof, 0);
            case TlsSocket::Read::Empty:
                if (ec) {
                    return finish(self, ec, 0);
                }
                waited = true;
                tls.waitReadable(std::move(self));
                return;
        }
    }

    template <class Self>
    void finish(Self& self, boost::system::error_code ec, size_t n) {
        if (waited) {
            self.complete(ec, n);
            return;
        }
        // Never complete inside the initiating call.
        asio::post(tls.get_executor(), [self = std::move(self), ec, n]() mutable { self.complete(ec, n); });
    }
};

// async_write_some: the plaintext was sealed when the operation started.
struct WriteOp {
    TlsSocket& tls;
    size_t taken = 0;
    bool failed = false;
    bool started = false;

    template <class Self>
    void operator()(Self& self, boost::system::error_code ec = {}) {
        if (started) {
            self.complete(ec, ec ? 0 : taken);
            return;
        }
        started = true;
        if (failed) {
            asio::post(tls.get_executor(),
                       [self = std::move(self)]() mutable { self.complete(asio::error::broken_pipe, 0); });
            return;
        }
        tls.sendSealed(std::move(self));
    }
};

}  // namespace tls_detail

template <class MutableBuffers, class Token>
auto TlsSocket::async_read_some(const MutableBuffers& buffers, Token&& token) {
    asio::mutable_buffer first;
    for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers); ++it) {
        if (asio::mutable_buffer(*it).size() > 0) {
            first = *it;
            break;
        }
    }
    return asio::async_compose<Token, void(boost::system::error_code, size_t)>(tls_detail::ReadOp{*this, first},
                                                                               token, socket_);
}

template <class ConstBuffers, class Token>
auto TlsSocket::async_write_some(const ConstBuffers& buffers, Token&& token) {
    // Sealed before the operation starts: the buffers need not outlive it.
    constexpr size_t kMaxPerCall = 64 * 1024;
    size_t taken = 0;
    bool ok = true;
    for (auto it = asio::buffer_sequence_begin(buffers); ok && it != asio::buffer_sequence_end(buffers); ++it) {
        const asio::const_buffer b(*it);
        const size_t n = std::min(b.size(), kMaxPerCall - taken);
        ok = seal(std::string_view(static_cast<const char*>(b.data()), n));
        taken += n;
        if (taken == kMaxPerCall) {
            break;
        }
    }
    return asio::async_compose<Token, void(boost::system::error_code, size_t)>(
        tls_detail::WriteOp{*this, taken, !ok}, token, socket_);
}

}  // namespace corvane
