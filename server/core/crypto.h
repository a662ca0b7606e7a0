#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

// Call once before any other function here (libsodium set-up).
bool initCrypto();

std::string randomBytes(size_t count);
// Uniform in [0, upperBound).
uint32_t randomUniform(uint32_t upperBound);

std::string base64Encode(std::string_view bytes);
std::string base64UrlEncode(std::string_view bytes);
std::string hexEncode(std::string_view bytes);

// Hex SHA-256: how high-entropy secrets (device keys, bearer tokens) are stored.
std::string sha256Hex(std::string_view data);
std::string hmacSha1(std::string_view key, std::string_view data);
std::string hmacSha256(std::string_view key, std::string_view data);

bool constantTimeEqual(std::string_view a, std::string_view b);

}  // namespace corvane
