#pragma once

#include <optional>
#include <string>

namespace corvane::cluster {

struct RedisAddress {
    std::string host = "127.0.0.1";
    int port = 6379;
    std::string user;      // empty: the default user (AUTH with the password alone)
    std::string password;
    bool tls = false;      // "rediss://"
    std::string caFile;    // TLS: trusted CAs (PEM); empty: the system's store
};

// "redis[s]://[[user]:password@]host[:port][/...]"; nullopt when malformed.
std::optional<RedisAddress> parseRedisUrl(const std::string& url);

}  // namespace corvane::cluster
