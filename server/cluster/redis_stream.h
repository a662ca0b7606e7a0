#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "server/cluster/redis_url.h"

namespace corvane::cluster {

// A blocking byte stream to Redis: plain TCP, or TLS with the server's
// certificate checked against the host name. Used by one owner thread; only
// shutdown() may be called from another.
class RedisStream {
public:
    RedisStream() = default;
    ~RedisStream();
    RedisStream(const RedisStream&) = delete;
    RedisStream& operator=(const RedisStream&) = delete;

    // Replaces any earlier connection. `readTimeout` zero: reads wait for
    // good (a subscription may stay quiet for hours).
    bool open(const RedisAddress& address, std::chrono::seconds readTimeout, std::string& error);
    bool isOpen() const { return fd_ >= 0 && !broken_; }
    bool writeAll(const char* data, size_t size);
    // Bytes read, or 0 when the connection ended, failed or timed out (it is
    // then closed for good until the next open()).
    size_t readSome(char* buffer, size_t size);
    // Ends a blocked read from another thread; the stream stays unusable.
    void shutdown();
    // Drops the connection (owner thread).
    void close();

private:
    struct SslFree {
        void operator()(SSL* s) const { SSL_free(s); }
    };
    struct SslCtxFree {
        void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
    };

    bool startTls(const RedisAddress& address, std::string& error);

    std::mutex fdMutex_;  // orders fd_ replacement against shutdown()
    int fd_ = -1;
    bool shutDown_ = false;
    bool broken_ = false;
    std::unique_ptr<SSL_CTX, SslCtxFree> sslContext_;
    std::unique_ptr<SSL, SslFree> ssl_;
};

}  // namespace corvane::cluster
