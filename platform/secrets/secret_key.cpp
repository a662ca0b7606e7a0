/*
 * Seals and opens short strings with libsodium's secretbox under a SecretKey, and wipes each key's
 * bytes when the key is destroyed. A sealed string is the random nonce followed by the tag and
 * ciphertext, so opening needs nothing but the key.
 */
#include "platform/secrets/secret_key.h"

#include <sodium.h>

namespace corvane {

SecretKey::~SecretKey() {
    sodium_memzero(bytes.data(), bytes.size());
}

std::string sealWithKey(const SecretKey& key, std::string_view plain) {
    static_assert(sizeof(SecretKey::bytes) == crypto_secretbox_KEYBYTES);
    // Example: a 10-byte plain gives 24 + 16 + 10 = 50 bytes. The nonce fills the first 24 and the
    // box is written directly after it.
    std::string out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                          key.bytes.data());
    return out;
}

std::optional<std::string> openWithKey(const SecretKey& key, std::string_view sealed) {
    // Anything shorter than nonce plus tag cannot be sealed data, and exactly that length opens to
    // an empty string. A wrong key or any changed byte fails the tag check and gives nullopt.
    if (sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
        return std::nullopt;
    }
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
    const auto* cipher = nonce + crypto_secretbox_NONCEBYTES;
    const std::size_t cipherLen = sealed.size() - crypto_secretbox_NONCEBYTES;
    std::string plain(cipherLen - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), cipher,
                                   cipherLen, nonce, key.bytes.data()) != 0) {
        return std::nullopt;
    }
    return plain;
}

}  // namespace corvane
