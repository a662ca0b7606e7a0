#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::accounts {

// Signed e-mail confirmation tokens: the address and an expiry under an
// HMAC-SHA256 of a server-wide secret, so no table of pending links is needed.
std::string makeConfirmationToken(std::string_view secret, const std::string& email, int64_t expiresAt);
// The confirmed address when the token is genuine and not expired.
std::optional<std::string> checkConfirmationToken(std::string_view secret, std::string_view token, int64_t now);

}  // namespace corvane::accounts
