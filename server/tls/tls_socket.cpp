#include "server/tls/tls_socket.h"

#include <openssl/bio.h>
#include <openssl/err.h>

namespace corvane {

namespace {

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
}

TlsSocket::~TlsSocket() { SSL_free(ssl_); }

TlsSocket::Read TlsSocket::read(char* data, size_t size, size_t& got) {
    got = 0;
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
        if (SSL_shutdown(ssl_) < 0) {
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
