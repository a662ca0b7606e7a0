#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::accounts {

// Request bodies of /api, checked field by field. nullopt: the body is not a
// JSON object or a required field is missing or has the wrong type.

struct Credentials {
    std::string email;  // trimmed, not yet validated
    std::string password;
    std::string lang;  // "" when absent
};
std::optional<Credentials> parseCredentials(std::string_view body);

struct BookAdd {
    std::string deviceId;
    std::string name;  // "" when absent or null
};
std::optional<BookAdd> parseBookAdd(std::string_view body);

// {"id": integer}; a number with a fraction is truncated, as clients read integers.
std::optional<int64_t> parseBookDelete(std::string_view body);

struct Feedback {
    std::string type;  // "bug" or "idea"
    std::string message;
};
std::optional<Feedback> parseFeedback(std::string_view body);

// Lower-cased address when it looks deliverable (one '@', a dot in the
// domain, no blanks or control characters, at most 254 bytes).
std::optional<std::string> normalizeEmail(std::string_view email);

// Passwords count in characters (UTF-8 code points), not bytes.
size_t passwordLength(std::string_view password);

inline constexpr size_t kMinPasswordLength = 8;
inline constexpr size_t kMaxPasswordBytes = 1024;
inline constexpr size_t kMaxDeviceIdLength = 64;
inline constexpr size_t kMaxNameBytes = 256;
inline constexpr size_t kMaxFeedbackBytes = 16 * 1024;

}  // namespace corvane::accounts
