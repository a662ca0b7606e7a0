#include "server/cluster/redis_url.h"

#include <string_view>

namespace corvane::cluster {

namespace {

std::optional<int> parsePort(std::string_view text) {
    // At most five digits, so port cannot overflow int before the range test; "0" and "70000" both
    // end as nullopt.
    if (text.empty() || text.size() > 5) {
        return std::nullopt;
    }
    int port = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        port = port * 10 + (c - '0');
    }
    return port > 0 && port <= 65535 ? std::optional(port) : std::nullopt;
}

}  // namespace

std::optional<RedisAddress> parseRedisUrl(const std::string& url) {
    RedisAddress a;
    std::string_view rest(url);
    if (rest.starts_with("redis://")) {
        rest.remove_prefix(8);
    } else if (rest.starts_with("rediss://")) {
        rest.remove_prefix(9);
        a.tls = true;
    } else {
        return std::nullopt;
    }
    rest = rest.substr(0, rest.find('/'));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) {
        const std::string_view auth = rest.substr(0, at);
        rest.remove_prefix(at + 1);
        if (const auto colon = auth.find(':'); colon == std::string_view::npos) {
            a.password = auth;
        } else {
            a.user = auth.substr(0, colon);
            a.password = auth.substr(colon + 1);
        }
    }
    // "[v6]:port", "host:port" or a host alone.
    std::string_view host = rest;
    std::string_view port;
    // Bracketed form: "[::1]:6380" gives host "::1" and port "6380". After ']' only nothing, or a
    // ':' with a non-empty port, is accepted.
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        host = rest.substr(1, close - 1);
        const std::string_view after = rest.substr(close + 1);
        if (!after.empty()) {
            if (!after.starts_with(':')) {
                return std::nullopt;
            }
            port = after.substr(1);
            if (port.empty()) {
                return std::nullopt;
            }
        }
    } else if (const auto colon = rest.rfind(':'); colon != std::string_view::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        if (port.empty()) {
            return std::nullopt;
        }
    }
    if (!port.empty()) {
        const auto number = parsePort(port);
        if (!number) {
            return std::nullopt;
        }
        a.port = *number;
    }
    if (!host.empty()) {
        a.host = host;
    }
    return a;
}

}  // namespace corvane::cluster
