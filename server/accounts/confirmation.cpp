/*
 * Builds and checks stateless tokens of the form base64url(email).expiry.signature. The signature
 * is base64url of the HMAC-SHA256 of the first two parts under the server secret. Checking
 * verifies the signature before parsing anything else, so the address and expiry are read only
 * from text this server signed.
 */
#include "server/accounts/confirmation.h"

#include <sodium.h>

#include "server/core/crypto.h"

namespace corvane::accounts {

namespace {

std::string signature(std::string_view secret, std::string_view payload) {
    return base64UrlEncode(hmacSha256(secret, payload));
}

std::optional<std::string> base64UrlDecode(std::string_view text) {
    // Decoding never yields more bytes than the input has characters, so this buffer is large
    // enough. The final length then trims it.
    std::string out(text.size(), '\0');
    size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          nullptr, &length, nullptr, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

}  // namespace

std::string makeConfirmationToken(std::string_view secret, const std::string& email, int64_t expiresAt) {
    const std::string payload = base64UrlEncode(email) + "." + std::to_string(expiresAt);
    return payload + "." + signature(secret, payload);
}

std::optional<std::string> checkConfirmationToken(std::string_view secret, std::string_view token, int64_t now) {
    // Splitting at the last dot keeps the signature dot-free. The payload's own dot is found
    // later, and a base64url address holds no dots.
    const auto lastDot = token.rfind('.');
    if (lastDot == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view payload = token.substr(0, lastDot);
    // Comparing in constant time keeps the response time from showing how many leading characters
    // matched.
    if (!constantTimeEqual(signature(secret, payload), token.substr(lastDot + 1))) {
        return std::nullopt;
    }
    const auto firstDot = payload.find('.');
    if (firstDot == std::string_view::npos) {
        return std::nullopt;
    }
    int64_t expiresAt = 0;
    try {
        // Text that is not a number, or a number outside the range of long long, throws and yields
        // nullopt.
        expiresAt = std::stoll(std::string(payload.substr(firstDot + 1)));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // A token stops being accepted at the second expiresAt itself, because now == expiresAt is
    // already refused.
    if (expiresAt <= now) {
        return std::nullopt;
    }
    return base64UrlDecode(payload.substr(0, firstDot));
}

}  // namespace corvane::accounts
