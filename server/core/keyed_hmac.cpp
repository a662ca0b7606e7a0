/*
 * Computes HMAC-SHA256 with one OpenSSL MAC context that is keyed once in the constructor and
 * reused for every message. Each sign call restarts the context without a key, so the object
 * carries mutable state between calls and must not be signed from two threads at once.
 */
#include "server/core/keyed_hmac.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <memory>
#include <stdexcept>

namespace corvane {

KeyedHmacSha256::KeyedHmacSha256(std::string_view key) : context_(nullptr) {
    const std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr),
                                                                EVP_MAC_free);
    context_ = mac ? EVP_MAC_CTX_new(mac.get()) : nullptr;
    // The array is not const because the parameter constructor takes a char pointer; a size of 0
    // lets OpenSSL take the length from the terminating null.
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    // The context is freed here because a constructor that throws never runs the destructor.
    if (!context_ ||
        EVP_MAC_init(context_, reinterpret_cast<const unsigned char*>(key.data()), key.size(), params) != 1) {
        EVP_MAC_CTX_free(context_);
        throw std::runtime_error("HMAC-SHA256 is not available from OpenSSL");
    }
}

KeyedHmacSha256::~KeyedHmacSha256() { EVP_MAC_CTX_free(context_); }

std::string KeyedHmacSha256::sign(std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    size_t length = 0;
    // A null key starts a new message under the key already set.
    if (EVP_MAC_init(context_, nullptr, 0, nullptr) != 1 ||
        EVP_MAC_update(context_, reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1 ||
        EVP_MAC_final(context_, out, &length, sizeof out) != 1) {
        // Success always yields the digest's 32 bytes, so an empty result marks failure.
        return {};
    }
    return std::string(reinterpret_cast<const char*>(out), length);
}

}  // namespace corvane
