// A small strict JSON reader for the input records that arrive from a
// partner. The whole text must be one JSON value as RFC 8259 writes it
// (nothing after it, no comments, no trailing commas), nesting is limited so
// that a hostile text cannot exhaust the stack, and a number too large or too
// small for a double (1e400) comes out as NaN so that the caller's checks
// reject it. It needs no Qt: the host service reads records exactly as the
// application does.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct JsonValue {
    enum class Type { Null, Boolean, Number, String, Array, Object };

    Type type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string string;              // UTF-8, escapes decoded
    std::vector<JsonValue> items;    // Array elements in order
    std::vector<std::string> names;  // Object member names in order
    std::vector<JsonValue> values;   // Object member values, parallel to names

    // The member's value when this is an object that has it; with repeated
    // names the last one counts, as most JSON readers do.
    const JsonValue* member(std::string_view name) const;
};

// Arrays and objects nested deeper than this make the text invalid.
inline constexpr int kJsonMaxDepth = 16;

// The value, or none when the text is not exactly one valid JSON value.
std::optional<JsonValue> parseJson(std::string_view text);

}  // namespace corvane
