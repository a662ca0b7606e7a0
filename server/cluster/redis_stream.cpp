/*
 * Opens a blocking connection to Redis: connectTcp tries each resolved address with a connect
 * bounded by kConnectTimeout, and open() sets no-delay, keepalive and socket timeouts, then runs
 * the TLS handshake when asked. writeAll and readSome mark the stream broken on any failure, so
 * isOpen() stays false until the next open(). shutdown() and open() share fdMutex_, so a shutdown
 * from another thread also reaches a socket opened later.
 */
#include "server/cluster/redis_stream.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstring>

namespace corvane::cluster {

namespace {

constexpr auto kConnectTimeout = std::chrono::seconds(5);
constexpr auto kWriteTimeout = std::chrono::seconds(5);

void setTimeout(int fd, int option, std::chrono::seconds timeout) {
    // Whole seconds only; the timeout bounds each blocking send or receive call.
    const timeval tv{static_cast<time_t>(timeout.count()), 0};
    setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

// A connected blocking socket, or -1 with `error` set.
int connectTcp(const std::string& host, int port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); rc != 0) {
        error = gai_strerror(rc);
        return -1;
    }
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, freeaddrinfo);
    // Kept only when the lookup yields no address; otherwise the last address's failure replaces
    // it.
    error = "no address";
    for (const addrinfo* a = found; a; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            error = std::strerror(errno);
            continue;
        }
        int rc = connect(fd, a->ai_addr, a->ai_addrlen);
        // A non-blocking connect reports EINPROGRESS; the socket turning writable ends the wait,
        // and SO_ERROR tells whether it succeeded.
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            rc = poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kConnectTimeout).count()));
            int soError = 0;
            socklen_t len = sizeof soError;
            if (rc == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) == 0) {
                errno = soError;
                rc = soError == 0 ? 0 : -1;
            } else {
                // poll returning 0 means the timeout passed, reported as ETIMEDOUT.
                errno = rc == 0 ? ETIMEDOUT : errno;
                rc = -1;
            }
        }
        // Blocking again, since every later read and write relies on the socket timeouts rather
        // than polling.
        if (rc == 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0) {
            return fd;
        }
        error = std::strerror(errno);
        ::close(fd);
    }
    return -1;
}

std::string sslError() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) {
        return "TLS handshake failed";
    }
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

}  // namespace

RedisStream::~RedisStream() { close(); }

bool RedisStream::open(const RedisAddress& address, std::chrono::seconds readTimeout, std::string& error) {
    close();
    const int fd = connectTcp(address.host, address.port, error);
    if (fd < 0) {
        return false;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setTimeout(fd, SO_SNDTIMEO, kWriteTimeout);
    if (readTimeout.count() > 0) {
        setTimeout(fd, SO_RCVTIMEO, readTimeout);
    }
    {
        std::lock_guard lock(fdMutex_);
        fd_ = fd;
        broken_ = false;
        // A shutdown() that came before this open applies to the new socket too, so a stopping
        // reader cannot block on a reconnection.
        if (shutDown_) {
            ::shutdown(fd_, SHUT_RDWR);
        }
    }
    if (address.tls && !startTls(address, error)) {
        close();
        return false;
    }
    return true;
}

bool RedisStream::startTls(const RedisAddress& address, std::string& error) {
    sslContext_.reset(SSL_CTX_new(TLS_client_method()));
    if (!sslContext_) {
        error = sslError();
        return false;
    }
    // TLS 1.2 or later, and the handshake fails unless the server's chain verifies against caFile
    // or the default trust store.
    SSL_CTX_set_min_proto_version(sslContext_.get(), TLS1_2_VERSION);
    SSL_CTX_set_verify(sslContext_.get(), SSL_VERIFY_PEER, nullptr);
    const bool trusted = address.caFile.empty()
                             ? SSL_CTX_set_default_verify_paths(sslContext_.get()) == 1
                             : SSL_CTX_load_verify_locations(sslContext_.get(), address.caFile.c_str(), nullptr) == 1;
    if (!trusted) {
        error = "cannot load the trusted certificates for Redis: " + sslError();
        return false;
    }
    ssl_.reset(SSL_new(sslContext_.get()));
    if (!ssl_ || SSL_set_fd(ssl_.get(), fd_) != 1 || SSL_set1_host(ssl_.get(), address.host.c_str()) != 1) {
        error = sslError();
        return false;
    }
    // Names get SNI; an address literal is checked as an IP address instead.
    if (address.host.find_first_not_of("0123456789.:") != std::string::npos) {
        SSL_set_tlsext_host_name(ssl_.get(), address.host.c_str());
    } else {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_.get()), address.host.c_str());
    }
    if (SSL_connect(ssl_.get()) != 1) {
        // A failed certificate check is told apart from other handshake failures.
        const long verdict = SSL_get_verify_result(ssl_.get());
        error = verdict != X509_V_OK ? std::string("Redis certificate not trusted: ") +
                                           X509_verify_cert_error_string(verdict)
                                     : "TLS with Redis failed: " + sslError();
        return false;
    }
    return true;
}

bool RedisStream::writeAll(const char* data, size_t size) {
    while (size > 0 && isOpen()) {
        // SSL_write takes an int, so writes go at most 1 MiB at a time; MSG_NOSIGNAL keeps a
        // closed peer from raising SIGPIPE.
        const ssize_t n = ssl_ ? SSL_write(ssl_.get(), data, static_cast<int>(std::min<size_t>(size, 1 << 20)))
                               : ::send(fd_, data, size, MSG_NOSIGNAL);
        if (n <= 0) {
            // Only a plain socket interrupted by a signal retries; a send timeout or any other
            // failure breaks the stream.
            if (!ssl_ && n < 0 && errno == EINTR) {
                continue;
            }
            broken_ = true;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return size == 0;
}

size_t RedisStream::readSome(char* buffer, size_t size) {
    while (isOpen()) {
        const ssize_t n = ssl_ ? SSL_read(ssl_.get(), buffer, static_cast<int>(std::min<size_t>(size, 1 << 20)))
                               : ::recv(fd_, buffer, size, 0);
        if (n > 0) {
            return static_cast<size_t>(n);
        }
        if (!ssl_ && n < 0 && errno == EINTR) {
            continue;
        }
        // broken_ ends the loop, so end of stream, errors and read timeouts all return 0.
        broken_ = true;
    }
    return 0;
}

void RedisStream::shutdown() {
    std::lock_guard lock(fdMutex_);
    // The flag is kept so a later open() applies it; SHUT_RDWR makes a blocked read on the owner
    // thread return.
    shutDown_ = true;
    if (fd_ >= 0) {
        ::shutdown(fd_, SHUT_RDWR);
    }
}

void RedisStream::close() {
    // The TLS objects go before the descriptor they use is closed.
    ssl_.reset();
    sslContext_.reset();
    std::lock_guard lock(fdMutex_);
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace corvane::cluster
