#include "server/tls/tls_socket.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "server/core/hex.h"

namespace corvane {

namespace {

// Bytes taken from the socket in one receive after the hand-over, shared by
// the connections of the thread.
constexpr size_t kReceiveChunk = 64 * 1024;
// Plaintext taken from OpenSSL in one read: a TLS record's worth.
constexpr size_t kReadChunk = 16 * 1024;

// The bytes of a hex text; empty when it is not one.
std::string fromHex(std::string_view hex) {
    std::string out;
    if (hex.size() % 2 != 0) {
        return out;
    }
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = hexDigitValue(hex[i]);
        const int low = hexDigitValue(hex[i + 1]);
        if (high < 0 || low < 0) {
            OPENSSL_cleanse(out.data(), out.size());
            return {};
        }
        out.push_back(static_cast<char>(high * 16 + low));
    }
    return out;
}

// The write side of every connection: a BIO that appends the records
// OpenSSL produces to the connection's std::string.
int appendRecords(BIO* bio, const char* data, size_t size, size_t* written) {
    static_cast<std::string*>(BIO_get_data(bio))->append(data, size);
    *written = size;
    return 1;
}

long sealedControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

int sealedCreate(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

BIO_METHOD* sealedMethod() {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "corvane sealed records");
        BIO_meth_set_write_ex(m, appendRecords);
        BIO_meth_set_ctrl(m, sealedControl);
        BIO_meth_set_create(m, sealedCreate);
        return m;
    }();
    return method;
}

}  // namespace

// The application traffic secrets, as the handshake derives them.
struct TlsSocket::Secrets {
    std::string client;
    std::string server;
    ~Secrets() {
        OPENSSL_cleanse(client.data(), client.size());
        OPENSSL_cleanse(server.data(), server.size());
    }
};

void TlsSocket::prepareContext(SSL_CTX* context) {
    // OpenSSL reports the traffic secrets through the key log callback; they
    // go nowhere but into the connection's Tls13Records.
    SSL_CTX_set_keylog_callback(context, &TlsSocket::onKeyLog);
    // No TLS 1.3 session tickets: nothing is sent under the server's traffic
    // key before the hand-over, so both sequences start at 0 there. (A
    // resumed TLS 1.3 handshake saves only the certificate signature.)
    SSL_CTX_set_num_tickets(context, 0);
}

void TlsSocket::onKeyLog(const SSL* ssl, const char* line) {
    auto* self = static_cast<TlsSocket*>(SSL_get_app_data(ssl));
    if (!self) {
        return;
    }
    // "<label> <client random> <secret>", in hex.
    const std::string_view text(line);
    const auto first = text.find(' ');
    const auto second = first == std::string_view::npos ? first : text.find(' ', first + 1);
    if (second == std::string_view::npos) {
        return;
    }
    const std::string_view label = text.substr(0, first);
    const bool client = label == "CLIENT_TRAFFIC_SECRET_0";
    if (!client && label != "SERVER_TRAFFIC_SECRET_0") {
        return;
    }
    if (!self->secrets_) {
        self->secrets_ = std::make_unique<Secrets>();
    }
    std::string* slot = client ? &self->secrets_->client : &self->secrets_->server;
    OPENSSL_cleanse(slot->data(), slot->size());
    *slot = fromHex(text.substr(second + 1));
}

TlsSocket::TlsSocket(tcp::socket socket, SSL_CTX* context) : socket_(std::move(socket)), ssl_(SSL_new(context)) {
    boost::system::error_code ec;
    socket_.non_blocking(true, ec);
    if (!ssl_) {
        throw std::bad_alloc();
    }
    BIO* in = BIO_new_socket(socket_.native_handle(), BIO_NOCLOSE);
    BIO* out = BIO_new(sealedMethod());
    if (!in || !out) {
        BIO_free(in);
        BIO_free(out);
        SSL_free(ssl_);
        throw std::bad_alloc();
    }
    BIO_set_data(out, &sealed_);
    SSL_set0_rbio(ssl_, in);
    SSL_set0_wbio(ssl_, out);
    SSL_set_accept_state(ssl_);
    SSL_set_app_data(ssl_, this);
    // Record by record during the handshake, so that OpenSSL has read
    // nothing past the client's Finished when the records are handed over.
    SSL_set_read_ahead(ssl_, 0);
}

TlsSocket::~TlsSocket() { SSL_free(ssl_); }

void TlsSocket::handOver() {
    const std::unique_ptr<Secrets> secrets = std::move(secrets_);
    const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl_);
    const auto suite = cipher ? Tls13Records::suite(SSL_CIPHER_get_protocol_id(cipher)) : std::nullopt;
    if (SSL_version(ssl_) == TLS1_3_VERSION && suite && secrets && SSL_has_pending(ssl_) == 0 &&
        SSL_pending(ssl_) == 0) {
        records_ = Tls13Records::create(*suite, secrets->client, secrets->server);
    }
    if (records_) {
        SSL_free(ssl_);
        ssl_ = nullptr;
    } else {
        // TLS 1.2 stays with OpenSSL; whatever has arrived is taken in one
        // read, not a header and a body.
        SSL_set_read_ahead(ssl_, 1);
    }
}

TlsSocket::Read TlsSocket::receiveRecords(std::string& out) {
    static thread_local char buffer[kReceiveChunk];
    while (!ended_) {
        const ssize_t n = ::recv(socket_.native_handle(), buffer, sizeof buffer, 0);
        if (n > 0) {
            const size_t before = out.size();
            if (records_->open(std::string_view(buffer, static_cast<size_t>(n)), out) != Tls13Records::Open::Ok) {
                ended_ = true;
            }
            if (out.size() > before) {
                return Read::Data;  // what came before the end still counts
            }
            continue;  // part of a record: read on
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return Read::Empty;
        }
        ended_ = true;
    }
    return Read::Ended;
}

TlsSocket::Read TlsSocket::readInto(std::string& out, size_t& got) {
    got = 0;
    if (records_) {
        if (!plain_.empty()) {
            got = plain_.size();
            out.append(plain_);
            std::string().swap(plain_);
            return Read::Data;
        }
        const size_t before = out.size();
        const Read read = receiveRecords(out);
        got = out.size() - before;
        return read;
    }
    static thread_local char chunk[kReadChunk];
    const Read read = this->read(chunk, sizeof chunk, got);
    if (read == Read::Data) {
        out.append(chunk, got);
    }
    return read;
}

TlsSocket::Read TlsSocket::read(char* data, size_t size, size_t& got) {
    got = 0;
    if (records_) {
        if (plain_.empty()) {
            const Read read = receiveRecords(plain_);
            if (read != Read::Data) {
                return read;
            }
        }
        got = std::min(size, plain_.size());
        std::memcpy(data, plain_.data(), got);
        plain_.erase(0, got);
        if (plain_.empty()) {
            std::string().swap(plain_);
        }
        return Read::Data;
    }
    if (SSL_read_ex(ssl_, data, size, &got) == 1) {
        return Read::Data;
    }
    const int error = SSL_get_error(ssl_, 0);
    if (error == SSL_ERROR_WANT_READ) {
        return Read::Empty;
    }
    // Keep the thread's error queue empty for the next connection's calls.
    ERR_clear_error();
    return Read::Ended;
}

bool TlsSocket::seal(std::string_view plain) {
    if (records_) {
        return records_->seal(plain, sealed_);
    }
    size_t written = 0;
    if (plain.empty() || SSL_write_ex(ssl_, plain.data(), plain.size(), &written) == 1) {
        return true;
    }
    ERR_clear_error();
    return false;
}

asio::awaitable<bool> TlsSocket::flush() {
    boost::system::error_code ec;
    while (!sealed_.empty() && !ec) {
        sending_.swap(sealed_);
        co_await asio::async_write(socket_, asio::buffer(sending_), asio::redirect_error(asio::use_awaitable, ec));
        std::string().swap(sending_);
    }
    co_return !ec;
}

asio::awaitable<bool> TlsSocket::handshake() {
    for (;;) {
        const int rc = SSL_do_handshake(ssl_);
        const int error = rc == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl_, rc);
        // What the handshake wrote goes out also when it failed: the alert.
        if (!co_await flush() || (error != SSL_ERROR_NONE && error != SSL_ERROR_WANT_READ)) {
            ERR_clear_error();
            co_return false;
        }
        if (error == SSL_ERROR_NONE) {
            handOver();
            co_return true;
        }
        boost::system::error_code ec;
        co_await socket_.async_receive(asio::buffer(&peek_, 1), tcp::socket::message_peek,
                                       asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            co_return false;
        }
    }
}

asio::awaitable<void> TlsSocket::shutdown() {
    if (socket_.is_open()) {
        if (records_) {
            records_->sealCloseNotify(sealed_);
        } else if (SSL_shutdown(ssl_) < 0) {
            ERR_clear_error();
        }
        co_await flush();
        boost::system::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_both, ec);
    }
}

void TlsSocket::abort() {
    boost::system::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_both, ec);
    socket_.cancel(ec);
}

}  // namespace corvane
