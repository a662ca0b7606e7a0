/*
 * Encodes and decodes EncodableValue trees in a tagged little-endian binary format. Each value is
 * a one-byte tag followed by its payload, with four-byte counts for text, bytes, lists and maps.
 * Writer appends to a growing vector through overloads chosen by std::visit. Reader walks a span
 * with a sticky error, bounding every count by the bytes left and nesting by kMaxDepth. A method
 * call is a text value followed by its arguments; a response starts with an envelope byte, then
 * either a result or a code, message and details. finish rejects trailing bytes and prefixes the
 * error.
 */
#include "toolkit/standard_codec.h"

#include <bit>
#include <cstring>

namespace corvane::toolkit {

namespace {

// These values are the wire format, so changing one breaks messages exchanged with plug-ins that
// use the old values.
enum Tag : uint8_t {
    kNull = 0x00,
    kFalse = 0x01,
    kTrue = 0x02,
    kInt32 = 0x03,
    kInt64 = 0x04,
    kReal = 0x05,
    kText = 0x06,
    kBytes = 0x07,
    kList = 0x08,
    kMap = 0x09,
};

enum Envelope : uint8_t { kSuccessEnvelope = 0x00, kErrorEnvelope = 0x01 };

class Writer {
public:
    void byte(uint8_t value) { out_.push_back(value); }
    template <typename T>
    void little(T value) {
        for (size_t i = 0; i < sizeof(T); ++i) {
            // The least significant byte comes first: the uint32 0x01020304 is written as 04 03 02
            // 01.
            out_.push_back(uint8_t(uint64_t(value) >> (8 * i)));
        }
    }
    // Every count takes four bytes, little-endian.
    void size(size_t count) { little(uint32_t(count)); }
    void raw(const void* data, size_t count) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        out_.insert(out_.end(), bytes, bytes + count);
    }
    void text(const std::string& value) {
        size(value.size());
        raw(value.data(), value.size());
    }

    void value(const EncodableValue& value) {
        // The cast selects the variant base, so std::visit calls the write overload for the type
        // actually held.
        std::visit([this](const auto& v) { write(v); }, static_cast<const EncodableVariant&>(value));
    }

    std::vector<uint8_t> take() { return std::move(out_); }

private:
    void write(std::monostate) { byte(kNull); }
    void write(bool v) { byte(v ? kTrue : kFalse); }
    void write(int32_t v) {
        byte(kInt32);
        little(uint32_t(v));
    }
    void write(int64_t v) {
        byte(kInt64);
        little(uint64_t(v));
    }
    void write(double v) {
        byte(kReal);
        // The double's bit pattern is stored, so NaN payloads and -0.0 come back exactly as
        // written.
        little(std::bit_cast<uint64_t>(v));
    }
    void write(const std::string& v) {
        byte(kText);
        text(v);
    }
    void write(const EncodableBytes& v) {
        byte(kBytes);
        size(v.size());
        raw(v.data(), v.size());
    }
    void write(const EncodableList& v) {
        byte(kList);
        size(v.size());
        for (const auto& element : v) {
            value(element);
        }
    }
    void write(const EncodableMap& v) {
        byte(kMap);
        size(v.size());
        for (const auto& [key, element] : v) {
            // Map keys are written as bare text with no tag; Reader::map reads them with text(),
            // not value().
            text(key);
            value(element);
        }
    }

    std::vector<uint8_t> out_;
};

// Every read checks what is left first; the first failure sticks and all
// later reads fail, so callers check once at the end of a step.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {
        if (bytes.size() > kMaxMessageBytes) {
            // This is checked before any read, and the sticky error makes the very first read
            // fail.
            fail("message too large");
        }
    }

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    bool atEnd() const { return pos_ == bytes_.size(); }
    size_t left() const { return bytes_.size() - pos_; }

    void fail(const char* why) {
        if (error_.empty()) {
            error_ = why;
        }
    }

    std::optional<uint8_t> byte() {
        // Checking failed() first means that once an error is set, pos_ never moves again.
        if (failed() || left() < 1) {
            fail("truncated message");
            return std::nullopt;
        }
        return bytes_[pos_++];
    }

    template <typename T>
    std::optional<T> little() {
        if (failed() || left() < sizeof(T)) {
            fail("truncated message");
            return std::nullopt;
        }
        uint64_t value = 0;
        for (size_t i = 0; i < sizeof(T); ++i) {
            // This reassembles the value least significant byte first: the bytes 04 03 02 01 give
            // 0x01020304.
            value |= uint64_t(bytes_[pos_ + i]) << (8 * i);
        }
        pos_ += sizeof(T);
        return T(value);
    }

    // A count of items that each take at least minItemBytes of what is left.
    std::optional<size_t> size(size_t minItemBytes) {
        const auto count = little<uint32_t>();
        if (!count) {
            return std::nullopt;
        }
        // Division avoids overflowing count*minItemBytes. With 10 bytes left and minItemBytes 5, a
        // count of 3 fails because 3 > 2. A huge count is rejected here, before list() reserves
        // memory for it.
        if (minItemBytes != 0 && *count > left() / minItemBytes) {
            fail("size exceeds the message");
            return std::nullopt;
        }
        return size_t(*count);
    }

    std::optional<std::string> text() {
        const auto n = size(1);
        if (!n) {
            return std::nullopt;
        }
        // size(1) has already ensured n <= left(), so the copy stays inside the span.
        std::string out(reinterpret_cast<const char*>(bytes_.data() + pos_), *n);
        pos_ += *n;
        return out;
    }

    std::optional<EncodableValue> value(int depth = 0) {
        const auto tag = byte();
        if (!tag) {
            return std::nullopt;
        }
        switch (*tag) {
        case kNull:
            return EncodableValue();
        case kFalse:
            return EncodableValue(false);
        case kTrue:
            return EncodableValue(true);
        case kInt32:
            // The value is read unsigned and converted back to int32_t, which recovers negative
            // numbers from their two's-complement bytes.
            return wrap(little<uint32_t>(), [](uint32_t v) { return EncodableValue(int32_t(v)); });
        case kInt64:
            return wrap(little<uint64_t>(), [](uint64_t v) { return EncodableValue(int64_t(v)); });
        case kReal:
            return wrap(little<uint64_t>(), [](uint64_t v) { return EncodableValue(std::bit_cast<double>(v)); });
        case kText:
            return wrap(text(), [](std::string v) { return EncodableValue(std::move(v)); });
        case kBytes: {
            const auto n = size(1);
            if (!n) {
                return std::nullopt;
            }
            EncodableBytes out(bytes_.begin() + pos_, bytes_.begin() + pos_ + *n);
            pos_ += *n;
            return EncodableValue(std::move(out));
        }
        case kList:
        case kMap:
            // depth counts the enclosing lists and maps. Refusing to go past kMaxDepth bounds the
            // recursion of value, list and map.
            if (depth >= kMaxDepth) {
                fail("nested too deeply");
                return std::nullopt;
            }
            return *tag == kList ? list(depth + 1) : map(depth + 1);
        default:
            fail("unknown value type");
            return std::nullopt;
        }
    }

private:
    template <typename T, typename F>
    static std::optional<EncodableValue> wrap(std::optional<T> raw, F make) {
        if (!raw) {
            return std::nullopt;
        }
        return make(std::move(*raw));
    }

    std::optional<EncodableValue> list(int depth) {
        const auto n = size(1);  // an element takes at least its type byte
        if (!n) {
            return std::nullopt;
        }
        EncodableList out;
        // The reservation is bounded by the bytes left, because size(1) allows at most one element
        // per remaining byte.
        out.reserve(*n);
        for (size_t i = 0; i < *n; ++i) {
            auto element = value(depth);
            if (!element) {
                return std::nullopt;
            }
            out.push_back(std::move(*element));
        }
        return EncodableValue(std::move(out));
    }

    std::optional<EncodableValue> map(int depth) {
        const auto n = size(5);  // a key's size and a value's type byte
        if (!n) {
            return std::nullopt;
        }
        EncodableMap out;
        for (size_t i = 0; i < *n; ++i) {
            auto key = text();
            // value is skipped when the key failed; the sticky error already explains why.
            auto element = key ? value(depth) : std::nullopt;
            if (!element) {
                return std::nullopt;
            }
            // With a duplicate key, the later value replaces the earlier one.
            out.insert_or_assign(std::move(*key), std::move(*element));
        }
        return EncodableValue(std::move(out));
    }

    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
    std::string error_;
};

template <typename T>
Decoded<T> finish(Reader& reader, std::optional<T> value) {
    // Trailing bytes are checked only after a complete value, because a failed read already
    // carries its own reason.
    if (value && !reader.atEnd()) {
        reader.fail("trailing bytes");
    }
    if (reader.failed()) {
        // For example "codec error: truncated message".
        return {std::nullopt, "codec error: " + reader.error()};
    }
    return {std::move(value), {}};
}

std::optional<std::string> textValue(Reader& reader) {
    auto value = reader.value();
    if (!value) {
        return std::nullopt;
    }
    if (auto* text = value->as<std::string>()) {
        return std::move(*text);
    }
    reader.fail("text expected");
    return std::nullopt;
}

}  // namespace

std::optional<int32_t> EncodableValue::int32() const {
    if (auto* v = as<int32_t>()) {
        return *v;
    }
    if (auto* v = as<int64_t>()) {
        // The conversion keeps the low 32 bits, so 4294967301 (2^32 + 5) gives 5.
        return int32_t(*v);
    }
    return std::nullopt;
}

std::optional<int64_t> EncodableValue::int64() const {
    if (auto* v = as<int32_t>()) {
        return *v;
    }
    if (auto* v = as<int64_t>()) {
        return *v;
    }
    return std::nullopt;
}

const EncodableValue* EncodableValue::find(const std::string& key) const {
    const auto* map = as<EncodableMap>();
    if (map == nullptr) {
        return nullptr;
    }
    const auto found = map->find(key);
    // The pointer refers into this value's map and is null when the value is not a map or the key
    // is absent.
    return found == map->end() ? nullptr : &found->second;
}

std::vector<uint8_t> encodeValue(const EncodableValue& value) {
    Writer writer;
    writer.value(value);
    return writer.take();
}

Decoded<EncodableValue> decodeValue(std::span<const uint8_t> bytes) {
    Reader reader(bytes);
    auto value = reader.value();
    return finish(reader, std::move(value));
}

std::vector<uint8_t> encodeMethodCall(const MethodCall& call) {
    Writer writer;
    // The method is written as tagged text, because decodeMethodCall reads it back through
    // textValue.
    writer.value(EncodableValue(call.method));
    writer.value(call.arguments);
    return writer.take();
}

Decoded<MethodCall> decodeMethodCall(std::span<const uint8_t> bytes) {
    Reader reader(bytes);
    std::optional<MethodCall> call;
    if (auto method = textValue(reader)) {
        if (auto arguments = reader.value()) {
            call = MethodCall{std::move(*method), std::move(*arguments)};
        }
    }
    return finish(reader, std::move(call));
}

std::vector<uint8_t> encodeSuccess(const EncodableValue& result) {
    Writer writer;
    writer.byte(kSuccessEnvelope);
    writer.value(result);
    return writer.take();
}

std::vector<uint8_t> encodeError(const std::string& code, const std::string& message, const EncodableValue& details) {
    Writer writer;
    writer.byte(kErrorEnvelope);
    writer.value(EncodableValue(code));
    writer.value(EncodableValue(message));
    writer.value(details);
    return writer.take();
}

Decoded<MethodResponse> decodeResponse(std::span<const uint8_t> bytes) {
    // An empty answer decodes to a default-constructed MethodResponse rather than an error,
    // because sendResponse with size 0 answers "not implemented".
    if (bytes.empty()) {
        return {MethodResponse{}, {}};
    }
    Reader reader(bytes);
    std::optional<MethodResponse> response;
    const auto envelope = reader.byte();
    // envelope is an optional. If the byte could not be read, neither comparison matches and the
    // final branch is skipped, so finish reports the truncation.
    if (envelope == kSuccessEnvelope) {
        if (auto result = reader.value()) {
            response = MethodResponse{MethodResponse::Kind::Success, std::move(*result), {}, {}, {}};
        }
    } else if (envelope == kErrorEnvelope) {
        auto code = textValue(reader);
        // Each field is read only when the one before it succeeded, so the first failure stops the
        // chain.
        auto message = code ? textValue(reader) : std::nullopt;
        auto details = message ? reader.value() : std::nullopt;
        if (details) {
            response = MethodResponse{MethodResponse::Kind::Error, {}, std::move(*code), std::move(*message),
                                      std::move(*details)};
        }
    } else if (envelope) {
        // Any envelope byte other than 0x00 and 0x01 is rejected.
        reader.fail("unknown envelope");
    }
    return finish(reader, std::move(response));
}

}  // namespace corvane::toolkit
