// The standard value codec of the plug-in channels: the values that cross
// between the application and a plug-in, and their byte encoding. Both sides
// copy every value through it; nothing but bytes crosses the boundary.
//
// Encoding. A value is one type byte followed by its body. Numbers are
// little-endian; a "size" is an unsigned 32-bit little-endian count.
//   0x00 null
//   0x01 false                0x02 true
//   0x03 int32: 4 bytes       0x04 int64: 8 bytes
//   0x05 real: 8 bytes, IEEE 754 binary64
//   0x06 text: size, then that many UTF-8 bytes
//   0x07 bytes: size, then the bytes
//   0x08 list: size (element count), then the elements
//   0x09 map: size (entry count), then per entry a key (size, then UTF-8
//        bytes; keys are always text) and a value; a repeated key keeps the
//        last value
// Method call: a text value (the method name) followed by one value (the
// arguments, null when there are none).
// Response envelope: 0x00 then the result value (success); 0x01 then a text
// value (error code), a text value (message) and a value (details); an empty
// response means the method is not implemented.
// Event envelope on an event channel: a success envelope carries one event,
// an error envelope an error event, an empty message ends the stream.
// Every decoded message must be consumed exactly; trailing bytes are an
// error.
//
// Limits, checked before anything is allocated: a message of at most
// kMaxMessageBytes, lists and maps nested at most kMaxDepth deep, and every
// size no larger than what is left of the message. Truncated, oversized,
// too deeply nested or otherwise malformed input gives a codec error.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace corvane::toolkit {

class EncodableValue;
using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<std::string, EncodableValue>;
using EncodableBytes = std::vector<uint8_t>;

using EncodableVariant = std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, EncodableBytes,
                                      EncodableList, EncodableMap>;

class EncodableValue : public EncodableVariant {
public:
    using EncodableVariant::EncodableVariant;
    // A C string is text, not the bool it would otherwise convert to.
    EncodableValue(const char* text) : EncodableVariant(std::string(text)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(*this); }
    template <typename T>
    const T* as() const {
        return std::get_if<T>(static_cast<const EncodableVariant*>(this));
    }
    template <typename T>
    T* as() {
        return std::get_if<T>(static_cast<EncodableVariant*>(this));
    }
    // An integer of either width read as 32 bits; none for any other type.
    std::optional<int32_t> int32() const;
    // An integer of either width as 64 bits; none for any other type.
    std::optional<int64_t> int64() const;
    // The entry of a map under key; nullptr when this is no map or has no such key.
    const EncodableValue* find(const std::string& key) const;
};

inline constexpr size_t kMaxMessageBytes = 64u << 20;
inline constexpr int kMaxDepth = 64;

template <typename T>
struct Decoded {
    std::optional<T> value;
    std::string error;  // set when value is none
};

std::vector<uint8_t> encodeValue(const EncodableValue& value);
Decoded<EncodableValue> decodeValue(std::span<const uint8_t> bytes);

struct MethodCall {
    std::string method;
    EncodableValue arguments;
};

std::vector<uint8_t> encodeMethodCall(const MethodCall& call);
Decoded<MethodCall> decodeMethodCall(std::span<const uint8_t> bytes);

// The answer of a method or one event of an event channel.
struct MethodResponse {
    enum class Kind { Success, Error, NotImplemented };
    Kind kind = Kind::NotImplemented;
    EncodableValue result;  // Success
    std::string errorCode;  // Error
    std::string errorMessage;
    EncodableValue errorDetails;
};

std::vector<uint8_t> encodeSuccess(const EncodableValue& result);
std::vector<uint8_t> encodeError(const std::string& code, const std::string& message,
                                 const EncodableValue& details = {});
// Empty input decodes as NotImplemented (on an event channel: end of stream).
Decoded<MethodResponse> decodeResponse(std::span<const uint8_t> bytes);

}  // namespace corvane::toolkit
