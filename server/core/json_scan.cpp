/*
 * Checks that text is exactly one JSON object without building a tree, applying a depth limit,
 * byte-order-mark skipping, a trailing-NUL stop, strict UTF-8, paired surrogates and a
 * double-range test for numbers. It lists the top-level members as views of their still-escaped
 * keys and raw value text, with a kind for each. The Scanner is a recursive descent over one
 * cursor; walkString serves it for validation and serves decodeJsonString for decoding. Member
 * views point into the scanned text and stay valid only while that text lives. findMember looks
 * members up by decoded name, and appendJsonString writes text back as a quoted JSON string.
 */
#include "server/core/json_scan.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "server/core/hex.h"

namespace corvane {

namespace {

// As parseJsonObject: a container may open while at most this many are open.
constexpr int kMaxDepth = 32;

// The four hex digits after "\u" at `p`; -1 when they are not.
long hex4(const char* p, const char* end) {
    // Example: "00e9" gives 0xE9 (233); fewer than four bytes left, or a non-hex digit, gives -1.
    if (end - p < 4) {
        return -1;
    }
    long value = 0;
    for (int i = 0; i < 4; ++i) {
        const int d = hexDigitValue(p[i]);
        if (d < 0) {
            return -1;
        }
        value = value * 16 + d;
    }
    return value;
}

// Length of the well-formed UTF-8 sequence at `p` (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF), 0 when it is not one.
size_t utf8Length(const char* p, const char* end) {
    // p must be before end. Lead bytes C0, C1 and F5-FF are refused. The second byte's range
    // narrows after E0 (A0-BF, no overlong form), ED (80-9F, no surrogates), F0 (90-BF, no
    // overlong form) and F4 (80-8F, nothing above U+10FFFF). Example: C3 A9 gives 2, while ED A0
    // 80 gives 0.
    const auto b0 = static_cast<uint8_t>(p[0]);
    size_t length = 0;
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    if (b0 < 0x80) {
        return 1;
    }
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        low = b0 == 0xE0 ? 0xA0 : 0x80;
        high = b0 == 0xED ? 0x9F : 0xBF;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        low = b0 == 0xF0 ? 0x90 : 0x80;
        high = b0 == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // A sequence cut off by end counts as invalid.
    if (static_cast<size_t>(end - p) < length) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        const auto b = static_cast<uint8_t>(p[i]);
        if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) {
            return 0;
        }
    }
    return length;
}

// walkString passes at most U+10FFFF and never a lone surrogate; example: U+1F600 gives F0 9F 98
// 80.
void appendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Walks a string body from `p` (after the opening quote) to its closing
// quote, or to `end` when there is none; with `out`, also writes the decoded
// text. Null when invalid.
const char* walkString(const char* p, const char* end, std::string* out) {
    while (p < end) {
        // Plain ASCII, most of every message, a run at a time.
        const char* run = p;
        // Stops at control bytes, non-ASCII bytes, the quote and the backslash, each of which
        // needs the checks below.
        while (run < end && static_cast<uint8_t>(*run) >= 0x20 && static_cast<uint8_t>(*run) < 0x80 && *run != '"' &&
               *run != '\\') {
            ++run;
        }
        if (run != p) {
            if (out) {
                out->append(p, static_cast<size_t>(run - p));
            }
            p = run;
            continue;
        }
        const char c = *p;
        if (c == '"') {
            return p;
        }
        // Raw control characters must appear escaped in a JSON string.
        if (static_cast<uint8_t>(c) < 0x20) {
            return nullptr;
        }
        if (c != '\\') {
            const size_t n = utf8Length(p, end);
            if (n == 0) {
                return nullptr;
            }
            if (out) {
                out->append(p, n);
            }
            p += n;
            continue;
        }
        // A backslash needs a following byte; one at the very end is invalid.
        if (end - p < 2) {
            return nullptr;
        }
        const char e = p[1];
        p += 2;
        char plain = 0;
        switch (e) {
            case '"':
            case '\\':
            case '/':
                plain = e;
                break;
            case 'b':
                plain = '\b';
                break;
            case 'f':
                plain = '\f';
                break;
            case 'n':
                plain = '\n';
                break;
            case 'r':
                plain = '\r';
                break;
            case 't':
                plain = '\t';
                break;
            case 'u': {
                long code = hex4(p, end);
                // A low surrogate without a preceding high one is refused.
                if (code < 0 || (code >= 0xDC00 && code <= 0xDFFF)) {
                    return nullptr;
                }
                p += 4;
                if (code >= 0xD800 && code <= 0xDBFF) {
                    // A high surrogate only as the first half of a pair.
                    if (end - p < 2 || p[0] != '\\' || p[1] != 'u') {
                        return nullptr;
                    }
                    // A bad second escape makes hex4 return -1, which is below 0xDC00, so it is
                    // refused too.
                    const long second = hex4(p + 2, end);
                    if (second < 0xDC00 || second > 0xDFFF) {
                        return nullptr;
                    }
                    p += 6;
                    code = 0x10000 + ((code - 0xD800) << 10) + (second - 0xDC00);
                }
                if (out) {
                    appendUtf8(*out, static_cast<uint32_t>(code));
                }
                // continue skips the push below, which serves only the one-character escapes.
                continue;
            }
            default:
                return nullptr;
        }
        if (out) {
            out->push_back(plain);
        }
    }
    // No closing quote: string() treats reaching end as failure, while decodeJsonString takes it
    // as the whole body read.
    return end;
}

// Each method advances p_ past what it accepts and returns false on the first error, after which
// p_ is left wherever it stopped.
class Scanner {
public:
    Scanner(std::string_view text, JsonMembers& members)
        : p_(text.data()), end_(text.data() + text.size()), members_(members) {}

    bool document() {
        // A byte order mark is skipped, as the JSON parser does.
        if (end_ - p_ >= 3 && std::string_view(p_, 3) == "\xEF\xBB\xBF") {
            p_ += 3;
        }
        skipSpace();
        // The top level must be an object; after it only whitespace may follow, up to the end or a
        // NUL.
        if (p_ == end_ || *p_ != '{' || !object()) {
            return false;
        }
        skipSpace();
        // The JSON parser takes a NUL byte for the end of the text.
        return p_ == end_ || *p_ == '\0';
    }

private:
    void skipSpace() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) {
            ++p_;
        }
    }

    bool value(JsonMember::Kind& kind) {
        skipSpace();
        if (p_ == end_) {
            return false;
        }
        // kind is set from the first byte; anything not matched goes to number(), which fails on a
        // non-number such as 'x'.
        switch (*p_) {
            case '{':
                kind = JsonMember::Kind::Object;
                return object();
            case '[':
                kind = JsonMember::Kind::Array;
                return array();
            case '"':
                kind = JsonMember::Kind::String;
                return string();
            case 't':
                kind = JsonMember::Kind::True;
                return literal("true");
            case 'f':
                kind = JsonMember::Kind::False;
                return literal("false");
            case 'n':
                kind = JsonMember::Kind::Null;
                return literal("null");
            default:
                kind = JsonMember::Kind::Number;
                return number();
        }
    }

    bool object() { return container(true); }
    bool array() { return container(false); }

    // An object or an array, from its opening bracket to its closing one.
    bool container(bool isObject) {
        // depth_ counts open containers: with 32 open a 33rd may still open, but with 33 open one
        // more fails. The outermost object plus 32 nested levels is therefore the most allowed.
        if (depth_ > kMaxDepth) {
            return false;
        }
        ++depth_;
        // Only the outermost object's members are recorded; nested ones are only validated.
        const bool top = depth_ == 1;
        const char close = isObject ? '}' : ']';
        ++p_;
        skipSpace();
        if (p_ < end_ && *p_ == close) {
            ++p_;
            --depth_;
            return true;
        }
        for (;;) {
            JsonMember::Kind kind{};
            if (!(isObject ? member(top) : value(kind))) {
                return false;
            }
            skipSpace();
            if (p_ == end_) {
                return false;
            }
            if (*p_ == close) {
                ++p_;
                --depth_;
                return true;
            }
            // After a comma the loop needs another element, so "[1,]" and "{"a":1,}" fail in
            // member or value.
            if (*p_ != ',') {
                return false;
            }
            ++p_;
        }
    }

    // "key": value, listed when it belongs to the top level.
    bool member(bool top) {
        skipSpace();
        const char* keyStart = p_ + 1;
        if (p_ == end_ || *p_ != '"' || !string()) {
            return false;
        }
        const std::string_view key(keyStart, static_cast<size_t>(p_ - 1 - keyStart));
        skipSpace();
        if (p_ == end_ || *p_ != ':') {
            return false;
        }
        ++p_;
        skipSpace();
        // Taken after skipping spaces, so the recorded value text runs exactly from its first byte
        // to its last.
        const char* valueStart = p_;
        JsonMember::Kind kind{};
        if (!value(kind)) {
            return false;
        }
        // Duplicate keys are all recorded, in text order.
        if (top) {
            members_.push_back(
                JsonMember{key, std::string_view(valueStart, static_cast<size_t>(p_ - valueStart)), kind});
        }
        return true;
    }

    bool string() {
        const char* close = walkString(p_ + 1, end_, nullptr);
        // close == end_ means the string had no closing quote.
        if (!close || close == end_) {
            return false;
        }
        p_ = close + 1;
        return true;
    }

    bool literal(std::string_view word) {
        // Only the word itself is checked: "trueX" passes here and fails when the container finds
        // 'X' where ',' or a bracket belongs.
        if (static_cast<size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) {
            return false;
        }
        p_ += word.size();
        return true;
    }

    bool digits() {
        const char* start = p_;
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
            ++p_;
        }
        return p_ != start;
    }

    // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?, and within
    // a double's range, as the parser demands.
    bool number() {
        const char* start = p_;
        if (!numberSyntax()) {
            return false;
        }
        return fitsDouble(std::string_view(start, static_cast<size_t>(p_ - start)));
    }

    // Only an exponent or more digits than the largest double has can leave
    // its range; those are converted to see.
    static bool fitsDouble(std::string_view number) {
        // Text shorter than this with no exponent is accepted unconverted. Anything else goes
        // through strtod and must stay finite, so "1e400" (infinite) fails while "1e-400"
        // (underflow, finite) passes.
        constexpr size_t kLongestInRange = 310;
        if (number.size() < kLongestInRange && number.find_first_of("eE") == std::string_view::npos) {
            return true;
        }
        // strtod needs NUL-terminated text, which the view is not.
        const std::string text(number);
        return std::isfinite(std::strtod(text.c_str(), nullptr));
    }

    bool numberSyntax() {
        if (p_ < end_ && *p_ == '-') {
            ++p_;
        }
        if (p_ == end_) {
            return false;
        }
        // A leading 0 takes no more digits: in "012" the number stops after the 0, and the
        // container then fails at '1'.
        if (*p_ == '0') {
            ++p_;
        } else if (!digits()) {
            return false;
        }
        // A '.' and an exponent each need at least one digit, so "1." and "1e" fail.
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            if (!digits()) {
                return false;
            }
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) {
                ++p_;
            }
            if (!digits()) {
                return false;
            }
        }
        return true;
    }

    const char* p_;
    const char* end_;
    JsonMembers& members_;
    int depth_ = 0;
};

}  // namespace

bool scanJsonObject(std::string_view text, JsonMembers& members) {
    // Cleared on entry and on failure, so callers never see a partial list.
    members.clear();
    Scanner scanner(text, members);
    if (!scanner.document()) {
        members.clear();
        return false;
    }
    return true;
}

const JsonMember* findMember(const JsonMembers& members, std::string_view name) {
    const JsonMember* found = nullptr;
    for (const JsonMember& m : members) {
        if (m.key == name) {
            found = &m;
        } else if (m.key.find('\\') != std::string_view::npos && decodeJsonString(m.key) == name) {
            found = &m;
        }
    }
    return found;
}

// Takes a string body without its surrounding quotes and returns the decoded text; an empty body
// decodes to an empty string.
std::optional<std::string> decodeJsonString(std::string_view escaped) {
    std::string out;
    out.reserve(escaped.size());
    const char* end = escaped.data() + escaped.size();
    // The whole text, with no unescaped quote inside.
    if (walkString(escaped.data(), end, &out) != end) {
        return std::nullopt;
    }
    return out;
}

// plain marks the start of the pending unescaped run; bytes 0x80 and above pass through unchanged
// and unchecked.
void appendJsonString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    // Runs that need no escape go in whole: relayed texts are mostly JSON,
    // with a quote every few characters and long plain stretches between.
    size_t plain = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '"' && c != '\\' && static_cast<uint8_t>(c) >= 0x20) {
            continue;
        }
        // Flush the pending run before writing the escape.
        out.append(text.data() + plain, i - plain);
        plain = i + 1;
        switch (c) {
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\r':
                out.append("\\r");
                break;
            case '\t':
                out.append("\\t");
                break;
            default:
                out.append("\\u00");
                out.push_back(kHex[(c >> 4) & 0xF]);
                out.push_back(kHex[c & 0xF]);
        }
    }
    // The run after the last escape, or all of text when none was needed.
    out.append(text.data() + plain, text.size() - plain);
    out.push_back('"');
}

}  // namespace corvane
