/*
 * Reads single JSON fields by text search: a key is found as its first quoted occurrence anywhere,
 * then the value starts after the next colon and any spaces or tabs. Numbers are cut as the
 * longest run of allowed characters and parsed with from_chars; booleans are matched by prefix and
 * strings taken between the next two quotes. Any miss gives the fallback or an empty string.
 */
#include "ipc/field_reader.h"

#include <charconv>

namespace corvane::ipc {

namespace {

std::optional<size_t> keyEnd(std::string_view text, std::string_view key) {
    std::string quoted;
    quoted.reserve(key.size() + 2);
    quoted += '"';
    quoted += key;
    quoted += '"';
    // First occurrence wins, even inside a nested object: in {"x":{"id":1},"id":2} the key id
    // reads 1.
    const size_t at = text.find(quoted);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    return at + quoted.size();
}

std::optional<size_t> colonAfterKey(std::string_view text, std::string_view key) {
    const auto end = keyEnd(text, key);
    if (!end) {
        return std::nullopt;
    }
    // Nothing between the key and the colon is checked; in "id" 5, "n": 3 the value of id is read
    // after the colon of n.
    const size_t colon = text.find(':', *end);
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    return colon;
}

std::string_view runOf(std::string_view text, size_t from, std::string_view allowed) {
    size_t end = from;
    // Stops at the first character outside the set; the run is empty when the value starts with
    // one.
    while (end < text.size() && allowed.find(text[end]) != std::string_view::npos) {
        ++end;
    }
    return text.substr(from, end - from);
}

// The number at the start of the run, else the fallback. from_chars is
// locale-independent: a Russian locale must not turn the decimal point into a
// comma.
template <typename Number>
Number numberOr(std::string_view run, Number fallback) {
    Number value{};
    const auto result = std::from_chars(run.data(), run.data() + run.size(), value);
    // Only the error code is checked, so a parsed prefix counts: the run 12-3 gives 12, while a
    // lone "-" or an out-of-range value gives the fallback.
    return result.ec == std::errc() ? value : fallback;
}

constexpr std::string_view kIntChars = "-0123456789";
constexpr std::string_view kRealChars = "-+.eE0123456789";

}  // namespace

std::optional<size_t> valuePosition(std::string_view text, std::string_view key) {
    const auto colon = colonAfterKey(text, key);
    if (!colon) {
        return std::nullopt;
    }
    size_t pos = *colon + 1;
    // Only spaces and tabs are skipped; a newline after the colon leaves an empty run, so numbers
    // fall back.
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) {
        ++pos;
    }
    return pos;
}

int64_t readInt(std::string_view text, std::string_view key, int64_t fallback) {
    const auto pos = valuePosition(text, key);
    if (!pos) {
        return fallback;
    }
    // For "n": -42, the run is -42 and the result is -42.
    return numberOr(runOf(text, *pos, kIntChars), fallback);
}

double readReal(std::string_view text, std::string_view key, double fallback) {
    const auto pos = valuePosition(text, key);
    if (!pos) {
        return fallback;
    }
    std::string_view run = runOf(text, *pos, kRealChars);
    // from_chars does not take a leading plus sign.
    if (!run.empty() && run.front() == '+') {
        run.remove_prefix(1);
        // After the plus is removed, "+-5" would otherwise parse as -5; "+5.0" still reads 5.
        if (!run.empty() && run.front() == '-') {
            return fallback;
        }
    }
    return numberOr(run, fallback);
}

bool readBool(std::string_view text, std::string_view key, bool fallback) {
    const auto pos = valuePosition(text, key);
    if (!pos) {
        return fallback;
    }
    const std::string_view value = text.substr(*pos);
    // Prefix match, so a value such as trueish also reads true.
    if (value.starts_with("true")) {
        return true;
    }
    if (value.starts_with("false")) {
        return false;
    }
    return fallback;
}

std::string readString(std::string_view text, std::string_view key) {
    const auto colon = colonAfterKey(text, key);
    if (!colon) {
        return {};
    }
    // The first quote after the colon may belong to a later field: "s": 5, "t": "x" reads x for s.
    const size_t open = text.find('"', *colon + 1);
    if (open == std::string_view::npos) {
        return {};
    }
    // An escaped quote ends the string: the value "a\"b" reads a\.
    const size_t close = text.find('"', open + 1);
    if (close == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(open + 1, close - open - 1));
}

}  // namespace corvane::ipc
