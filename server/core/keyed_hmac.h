#pragma once

#include <string>
#include <string_view>

struct evp_mac_ctx_st;

namespace corvane {

// HMAC-SHA256 under one key, for many messages: the same result as
// hmacSha256(key, data), but OpenSSL looks the algorithm up and takes the
// key once, not for every message (the one-shot call costs several times the
// hashing of a short message). Used by one thread at a time.
class KeyedHmacSha256 {
public:
    // Throws std::runtime_error when OpenSSL offers no HMAC-SHA256.
    explicit KeyedHmacSha256(std::string_view key);
    ~KeyedHmacSha256();
    KeyedHmacSha256(const KeyedHmacSha256&) = delete;
    KeyedHmacSha256& operator=(const KeyedHmacSha256&) = delete;

    // The 32-byte MAC of `data`; empty should OpenSSL fail.
    std::string sign(std::string_view data);

private:
    evp_mac_ctx_st* context_;
};

}  // namespace corvane
