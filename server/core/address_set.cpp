/*
 * Parses a comma-separated list of addresses and prefixes into 16-byte IPv6 forms with bit
 * lengths, and tests a client address by comparing leading bits against each. asV6Bytes maps IPv4
 * into the IPv4-mapped range, so both families share one space and an IPv4 prefix length is raised
 * by 96.
 */
#include "server/core/address_set.h"

namespace corvane {

namespace {

// IPv4 and IPv6 in one form, so "127.0.0.1" also matches "::ffff:127.0.0.1".
std::optional<asio::ip::address_v6::bytes_type> asV6Bytes(const std::string& text, bool& wasV4) {
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(text, ec);
    if (ec) {
        return std::nullopt;
    }
    wasV4 = address.is_v4();
    return wasV4 ? asio::ip::make_address_v6(asio::ip::v4_mapped, address.to_v4()).to_bytes()
                 : address.to_v6().to_bytes();
}

}  // namespace

std::optional<AddressSet> AddressSet::parse(const std::string& list) {
    AddressSet set;
    size_t pos = 0;
    // The '<=' lets the text after the last comma be read. Empty entries (",,", a trailing comma,
    // an empty list) are skipped, and an empty set contains nothing.
    while (pos <= list.size()) {
        const size_t end = std::min(list.find(',', pos), list.size());
        std::string entry = list.substr(pos, end - pos);
        std::erase(entry, ' ');
        pos = end + 1;
        if (entry.empty()) {
            continue;
        }
        const auto slash = entry.find('/');
        bool wasV4 = false;
        const auto bytes = asV6Bytes(entry.substr(0, slash), wasV4);
        if (!bytes) {
            return std::nullopt;
        }
        unsigned length = 128;
        if (slash != std::string::npos) {
            const std::string bits = entry.substr(slash + 1);
            const unsigned most = wasV4 ? 32 : 128;
            // At most three digits keeps stoi from throwing or overflowing; the limit is 32 for
            // IPv4 and 128 for IPv6.
            if (bits.empty() || bits.size() > 3 || bits.find_first_not_of("0123456789") != std::string::npos ||
                static_cast<unsigned>(std::stoi(bits)) > most) {
                return std::nullopt;
            }
            length = static_cast<unsigned>(std::stoi(bits)) + (128 - most);
        }
        set.prefixes_.push_back(Prefix{*bytes, length});
    }
    return set;
}

bool AddressSet::contains(const std::string& clientIp) const {
    bool wasV4 = false;
    const auto bytes = asV6Bytes(clientIp, wasV4);
    if (!bytes) {
        return false;
    }
    for (const Prefix& p : prefixes_) {
        bool match = true;
        // Whole bytes come first, then the last partial one. For length 108 (an IPv4 /12), bytes
        // 0..12 compare fully and byte 13 under mask 0xF0. Length 0 ("::/0") skips the loop and
        // matches every address.
        for (unsigned bit = 0; bit < p.length && match; bit += 8) {
            const unsigned take = std::min(8u, p.length - bit);
            const auto mask = static_cast<unsigned char>(0xFF << (8 - take));
            match = ((*bytes)[bit / 8] & mask) == (p.bytes[bit / 8] & mask);
        }
        if (match) {
            return true;
        }
    }
    return false;
}

}  // namespace corvane
