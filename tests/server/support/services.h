#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvane::test {

// A private PostgreSQL cluster (initdb into a temporary folder, postgres on a
// free loopback port; as the "postgres" system user when run as root).
// available() is false, with a reason, when the binaries are missing.
class PostgresCluster {
public:
    PostgresCluster();
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    bool available() const { return pid_ > 0; }
    const std::string& reason() const { return reason_; }
    // "postgresql://corvane@127.0.0.1:<port>/<database>"; creates the database.
    std::string createDatabase(const std::string& name);

private:
    std::string bin_;
    std::string folder_;
    std::string reason_;
    uint16_t port_ = 0;
    int pid_ = -1;
};

// TLS material for a redis-server that speaks TLS only.
struct RedisTls {
    std::string certFile;
    std::string keyFile;
    std::string caFile;
};

// A private redis-server on a free loopback port, without persistence;
// with a password and TLS when given.
class RedisServer {
public:
    explicit RedisServer(std::string password = {}, std::optional<RedisTls> tls = std::nullopt);
    ~RedisServer();
    RedisServer(const RedisServer&) = delete;
    RedisServer& operator=(const RedisServer&) = delete;

    bool available() const { return pid_ > 0; }
    const std::string& reason() const { return reason_; }
    // "redis[s]://[:password@]<host>:<port>"; TLS names "localhost", which
    // the certificate must carry.
    std::string url() const;
    uint16_t port() const { return port_; }

private:
    std::string password_;
    bool tls_ = false;
    std::string reason_;
    uint16_t port_ = 0;
    int pid_ = -1;
};

// A loopback TCP port that was free a moment ago.
uint16_t freeLoopbackPort();

}  // namespace corvane::test
