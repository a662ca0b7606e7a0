/*
 * Wraps libsodium's Argon2id string hashing. The stored string carries its own algorithm, salt and
 * limits, so verification needs no other parameters.
 */
#include "server/accounts/passwords.h"

#include <sodium.h>

#include <stdexcept>

namespace corvane::accounts {

std::string hashPassword(std::string_view password) {
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        throw std::runtime_error("out of memory while hashing a password");
    }
    // libsodium writes a NUL-terminated string, so the conversion stops at the terminator.
    return out;
}

bool verifyPassword(const std::string& hash, std::string_view password) {
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

void verifyAgainstDummy(std::string_view password) {
    // The dummy hash is computed once, on first use; function-local static initialisation is
    // thread-safe. The verification result is discarded.
    static const std::string dummy = hashPassword("corvane-timing-equaliser");
    verifyPassword(dummy, password);
}

}  // namespace corvane::accounts
