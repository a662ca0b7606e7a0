/*
 * Thin wrappers over libsodium (randomness, base64, constant-time comparison) and OpenSSL
 * (SHA-256, HMAC) that take and return bytes in std::string. initCrypto must succeed before the
 * random functions are used.
 */
#include "server/core/crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <sodium.h>

namespace corvane {

// sodium_init returns 0 on first set-up, 1 when already done and -1 on failure, so repeat calls
// also count as success.
bool initCrypto() { return sodium_init() >= 0; }

std::string randomBytes(size_t count) {
    std::string out(count, '\0');
    randombytes_buf(out.data(), out.size());
    return out;
}

// libsodium's randombytes_uniform avoids modulo bias and returns 0 when upperBound is below 2.
uint32_t randomUniform(uint32_t upperBound) { return randombytes_uniform(upperBound); }

namespace {

std::string base64With(std::string_view bytes, int variant) {
    std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      variant);
    // encoded_len counts the NUL that sodium writes: 3 input bytes in the original variant give
    // length 5, cut here to the 4 characters.
    out.resize(out.size() - 1);  // the terminating zero
    return out;
}

}  // namespace

std::string base64Encode(std::string_view bytes) { return base64With(bytes, sodium_base64_VARIANT_ORIGINAL); }

std::string base64UrlEncode(std::string_view bytes) {
    return base64With(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

std::string hexEncode(std::string_view bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        // High nibble first, in lowercase: byte 0xA5 gives "a5", so a 32-byte SHA-256 digest
        // becomes 64 characters.
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    return out;
}

std::string sha256Hex(std::string_view data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    return hexEncode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

namespace {

std::string hmacWith(const EVP_MD* md, std::string_view key, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(md, key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), out, &length);
    return std::string(reinterpret_cast<const char*>(out), length);
}

}  // namespace

std::string hmacSha1(std::string_view key, std::string_view data) { return hmacWith(EVP_sha1(), key, data); }

std::string hmacSha256(std::string_view key, std::string_view data) { return hmacWith(EVP_sha256(), key, data); }

bool constantTimeEqual(std::string_view a, std::string_view b) {
    // Differing lengths return false at once; only equal-length contents go through sodium_memcmp,
    // whose time does not depend on where they differ.
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace corvane
