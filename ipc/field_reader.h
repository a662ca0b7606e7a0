// The key-search reader for the JSON texts of the pipe. Both ends read only
// the fields they need with these rules instead of a general JSON parser; the
// object structure is not checked and keys match byte for byte anywhere in the
// text, so the results are identical on both sides for any input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::ipc {

// Position after `"key"`, the next colon and any blanks or tabs; none when the
// quoted key or the colon is missing.
std::optional<size_t> valuePosition(std::string_view text, std::string_view key);

// Longest run of '-' and digits as a signed 64-bit decimal; the default when
// absent, empty, not a number or out of range.
int64_t readInt(std::string_view text, std::string_view key, int64_t fallback);

// Like readInt over the characters "-+.eE" and digits, as a decimal real.
double readReal(std::string_view text, std::string_view key, double fallback);

// True for a value beginning with "true", false for "false", else the default.
bool readBool(std::string_view text, std::string_view key, bool fallback);

// The text between the first two double quotes after the key's colon, escapes
// left as they are; empty when any part is missing.
std::string readString(std::string_view text, std::string_view key);

}  // namespace corvane::ipc
