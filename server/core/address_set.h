#pragma once

#include "server/core/net.h"

#include <optional>
#include <string>
#include <vector>

namespace corvane {

// A list of client addresses and prefixes ("127.0.0.1", "::1", "10.0.0.0/8",
// "fd00::/8"), for deciding who may read operator-only pages.
class AddressSet {
public:
    // Comma-separated entries; nullopt when one is not an address or prefix.
    static std::optional<AddressSet> parse(const std::string& list);
    // False for text that is not an address.
    bool contains(const std::string& clientIp) const;

private:
    struct Prefix {
        asio::ip::address_v6::bytes_type bytes;  // IPv4 as IPv4-mapped IPv6
        unsigned length = 0;                     // in bits of the 128
    };
    std::vector<Prefix> prefixes_;
};

}  // namespace corvane
