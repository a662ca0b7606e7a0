#include "platform/input_sink/json_value.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace corvane {

namespace {

class JsonParser {
public:
    explicit JsonParser(std::string_view text) : text_(text) {}

    std::optional<JsonValue> parseDocument() {
        JsonValue value;
        _skipBlanks();
        if (!_value(value, 0)) {
            return std::nullopt;
        }
        _skipBlanks();
        if (pos_ != text_.size()) {
            return std::nullopt;
        }
        return value;
    }

private:
    bool _value(JsonValue& out, int depth) {
        if (pos_ >= text_.size()) {
            return false;
        }
        switch (text_[pos_]) {
        case '{': return _object(out, depth + 1);
        case '[': return _array(out, depth + 1);
        case '"': out.type = JsonValue::Type::String; return _string(out.string);
        case 't': out.type = JsonValue::Type::Boolean; out.boolean = true; return _literal("true");
        case 'f': out.type = JsonValue::Type::Boolean; out.boolean = false; return _literal("false");
        case 'n': out.type = JsonValue::Type::Null; return _literal("null");
        default: out.type = JsonValue::Type::Number; return _number(out.number);
        }
    }

    bool _object(JsonValue& out, int depth) {
        out.type = JsonValue::Type::Object;
        return _sequence('}', depth, [&] {
            std::string name;
            if (pos_ >= text_.size() || text_[pos_] != '"' || !_string(name)) {
                return false;
            }
            _skipBlanks();
            if (!_take(':')) {
                return false;
            }
            _skipBlanks();
            JsonValue value;
            if (!_value(value, depth)) {
                return false;
            }
            out.names.push_back(std::move(name));
            out.values.push_back(std::move(value));
            return true;
        });
    }

    bool _array(JsonValue& out, int depth) {
        out.type = JsonValue::Type::Array;
        return _sequence(']', depth, [&] {
            JsonValue item;
            if (!_value(item, depth)) {
                return false;
            }
            out.items.push_back(std::move(item));
            return true;
        });
    }

    // From the opening bracket to `close`: elements separated by commas,
    // each read by `element`.
    template <typename Element>
    bool _sequence(char close, int depth, Element element) {
        if (depth > kJsonMaxDepth) {
            return false;
        }
        ++pos_;
        _skipBlanks();
        if (_take(close)) {
            return true;
        }
        for (;;) {
            _skipBlanks();
            if (!element()) {
                return false;
            }
            _skipBlanks();
            if (_take(close)) {
                return true;
            }
            if (!_take(',')) {
                return false;
            }
        }
    }

    bool _string(std::string& out) {
        ++pos_;  // the opening quote
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"') {
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                return false;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size()) {
                return false;
            }
            switch (text_[pos_++]) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u':
                if (!_unicodeEscape(out)) {
                    return false;
                }
                break;
            default: return false;
            }
        }
        return false;
    }

    // After "\u": four hex digits, and for a high surrogate the "\uXXXX" of
    // its low half. A lone surrogate is kept as its own code unit; it can
    // only ever fail to match a name.
    bool _unicodeEscape(std::string& out) {
        uint32_t unit = 0;
        if (!_hex4(unit)) {
            return false;
        }
        uint32_t codePoint = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
            const size_t mark = pos_;
            pos_ += 2;
            uint32_t low = 0;
            if (!_hex4(low)) {
                return false;
            }
            if (low >= 0xDC00 && low <= 0xDFFF) {
                codePoint = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            } else {
                pos_ = mark;
            }
        }
        _appendUtf8(out, codePoint);
        return true;
    }

    bool _hex4(uint32_t& out) {
        if (text_.size() - pos_ < 4) {
            return false;
        }
        const char* first = text_.data() + pos_;
        const auto [end, error] = std::from_chars(first, first + 4, out, 16);
        if (error != std::errc() || end != first + 4) {
            return false;
        }
        pos_ += 4;
        return true;
    }

    static void _appendUtf8(std::string& out, uint32_t codePoint) {
        if (codePoint < 0x80) {
            out += char(codePoint);
        } else if (codePoint < 0x800) {
            out += char(0xC0 | (codePoint >> 6));
            out += char(0x80 | (codePoint & 0x3F));
        } else if (codePoint < 0x10000) {
            out += char(0xE0 | (codePoint >> 12));
            out += char(0x80 | ((codePoint >> 6) & 0x3F));
            out += char(0x80 | (codePoint & 0x3F));
        } else {
            out += char(0xF0 | (codePoint >> 18));
            out += char(0x80 | ((codePoint >> 12) & 0x3F));
            out += char(0x80 | ((codePoint >> 6) & 0x3F));
            out += char(0x80 | (codePoint & 0x3F));
        }
    }

    // The grammar is checked here; the conversion is from_chars, which does
    // not depend on the process's locale.
    bool _number(double& out) {
        const size_t start = pos_;
        _take('-');
        if (_take('0')) {
            // No leading zeros.
        } else if (!_digits()) {
            return false;
        }
        if (_take('.') && !_digits()) {
            return false;
        }
        if (_take('e') || _take('E')) {
            if (!_take('+')) {
                _take('-');
            }
            if (!_digits()) {
                return false;
            }
        }
        const char* first = text_.data() + start;
        const char* last = text_.data() + pos_;
        const auto [end, error] = std::from_chars(first, last, out);
        if (error == std::errc::result_out_of_range) {
            out = std::numeric_limits<double>::quiet_NaN();
            return true;
        }
        return error == std::errc() && end == last;
    }

    bool _digits() {
        const size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            ++pos_;
        }
        return pos_ > start;
    }

    bool _literal(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word) {
            return false;
        }
        pos_ += word.size();
        return true;
    }

    bool _take(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    void _skipBlanks() {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) {
            ++pos_;
        }
    }

    std::string_view text_;
    size_t pos_ = 0;
};

}  // namespace

const JsonValue* JsonValue::member(std::string_view name) const {
    for (size_t i = names.size(); i-- > 0;) {
        if (names[i] == name) {
            return &values[i];
        }
    }
    return nullptr;
}

std::optional<JsonValue> parseJson(std::string_view text) { return JsonParser(text).parseDocument(); }

}  // namespace corvane
