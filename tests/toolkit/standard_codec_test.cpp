// The standard codec: every value type survives a round trip with the exact
// bytes of the documented encoding, and malformed input of every kind gives a
// codec error instead of a crash or a huge allocation.
#include "toolkit/standard_codec.h"

#include <gtest/gtest.h>

#include <limits>

namespace corvane::toolkit {
namespace {

using Bytes = std::vector<uint8_t>;

// Wraps int32 7 in depth one-element lists, so nested(2) is [[7]].
EncodableValue nested(int depth) {
    EncodableValue value = int32_t(7);
    for (int i = 0; i < depth; ++i) {
        value = EncodableList{value};
    }
    return value;
}

TEST(StandardCodecTest, EveryValueTypeRoundTripsWithItsDocumentedBytes) {
    struct Case {
        const char* name;
        EncodableValue value;
        Bytes bytes;  // empty: only the round trip is checked
    };
    // Each value is a type byte followed by little-endian data: int32 -2 becomes FE FF FF FF, and
    // text is a 4-byte length then UTF-8 bytes.
    const Case cases[] = {
        {"null", EncodableValue(), {0x00}},
        {"false", false, {0x01}},
        {"true", true, {0x02}},
        {"int32", int32_t(-2), {0x03, 0xFE, 0xFF, 0xFF, 0xFF}},
        {"int32 max", std::numeric_limits<int32_t>::max(), {0x03, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"int64", int64_t(1) << 40, {0x04, 0, 0, 0, 0, 0, 1, 0, 0}},
        {"int64 min", std::numeric_limits<int64_t>::min(), {}},
        {"real", 1.0, {0x05, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {"real infinity", std::numeric_limits<double>::infinity(), {}},
        {"text", "ok", {0x06, 2, 0, 0, 0, 'o', 'k'}},
        {"text utf-8", "1: 1920x1080 (основной)", {}},
        {"empty text", "", {0x06, 0, 0, 0, 0}},
        {"bytes", Bytes{0, 0, 1, 0x65}, {0x07, 4, 0, 0, 0, 0, 0, 1, 0x65}},
        {"empty bytes", Bytes{}, {0x07, 0, 0, 0, 0}},
        {"list", EncodableList{true, EncodableValue()}, {0x08, 2, 0, 0, 0, 0x02, 0x00}},
        {"map", EncodableMap{{"key", true}}, {0x09, 1, 0, 0, 0, 3, 0, 0, 0, 'k', 'e', 'y', 0x02}},
        {"frame event", EncodableMap{{"data", Bytes(5000, 0xAB)}, {"key", false}}, {}},
        {"mixed", EncodableMap{{"list", EncodableList{int64_t(-1), "x", EncodableMap{}}}, {"n", 3.5}}, {}},
        {"deepest allowed", nested(kMaxDepth), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes encoded = encodeValue(c.value);
        if (!c.bytes.empty()) {
            EXPECT_EQ(encoded, c.bytes);
        }
        const Decoded<EncodableValue> decoded = decodeValue(encoded);
        ASSERT_TRUE(decoded.value) << decoded.error;
        // Values with no fixed bytes, such as int64 min and infinity, are still checked for
        // equality after decoding.
        EXPECT_EQ(*decoded.value, c.value);
    }
}

TEST(StandardCodecTest, MethodCallsAndResponsesRoundTrip) {
    const MethodCall call{"capture.start", EncodableMap{{"fps", int32_t(30)}, {"cursor", true}}};
    const Decoded<MethodCall> decodedCall = decodeMethodCall(encodeMethodCall(call));
    ASSERT_TRUE(decodedCall.value) << decodedCall.error;
    EXPECT_EQ(decodedCall.value->method, "capture.start");
    EXPECT_EQ(decodedCall.value->arguments, call.arguments);

    const auto success = decodeResponse(encodeSuccess(EncodableMap{{"width", int32_t(640)}}));
    ASSERT_TRUE(success.value);
    EXPECT_EQ(success.value->kind, MethodResponse::Kind::Success);
    EXPECT_EQ(success.value->result.find("width")->int32(), 640);

    const auto error = decodeResponse(encodeError("capture", "Не удалось запустить захват: x", int64_t(5)));
    ASSERT_TRUE(error.value);
    EXPECT_EQ(error.value->kind, MethodResponse::Kind::Error);
    EXPECT_EQ(error.value->errorCode, "capture");
    EXPECT_EQ(error.value->errorMessage, "Не удалось запустить захват: x");
    EXPECT_EQ(error.value->errorDetails, EncodableValue(int64_t(5)));

    // An empty reply decodes as NotImplemented, not as an error.
    const auto notImplemented = decodeResponse({});
    ASSERT_TRUE(notImplemented.value);
    EXPECT_EQ(notImplemented.value->kind, MethodResponse::Kind::NotImplemented);
}

TEST(StandardCodecTest, MalformedInputGivesACodecError) {
    Bytes tooDeep;
    // kMaxDepth + 1 nested list headers around a null is one level past what nested(kMaxDepth)
    // uses.
    for (int i = 0; i <= kMaxDepth; ++i) {
        tooDeep.insert(tooDeep.end(), {0x08, 1, 0, 0, 0});
    }
    tooDeep.push_back(0x00);
    struct Case {
        const char* name;
        Bytes bytes;
        const char* error;
    };
    // Sizes are checked against the bytes left before anything is allocated: the huge list claims
    // 0x7FFFFFFF elements with one byte left.
    const Case cases[] = {
        {"empty", {}, "truncated message"},
        {"unknown type", {0x0A}, "unknown value type"},
        {"truncated int32", {0x03, 1, 2}, "truncated message"},
        {"truncated int64", {0x04, 1, 2, 3, 4, 5, 6, 7}, "truncated message"},
        {"truncated real", {0x05, 0}, "truncated message"},
        {"truncated size", {0x06, 1, 0}, "truncated message"},
        {"text longer than the message", {0x06, 5, 0, 0, 0, 'a'}, "size exceeds the message"},
        {"huge byte array", {0x07, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2}, "size exceeds the message"},
        {"huge list", {0x08, 0xFF, 0xFF, 0xFF, 0x7F, 0x00}, "size exceeds the message"},
        {"huge map", {0x09, 0x00, 0x00, 0x10, 0x00, 0, 0, 0, 0, 0}, "size exceeds the message"},
        {"list short of elements", {0x08, 2, 0, 0, 0, 0x00, 0x03, 1}, "truncated message"},
        {"map key without value", {0x09, 1, 0, 0, 0, 1, 0, 0, 0, 'k'}, "truncated message"},
        {"nested too deeply", tooDeep, "nested too deeply"},
        {"trailing bytes", {0x00, 0x00}, "trailing bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded<EncodableValue> decoded = decodeValue(c.bytes);
        EXPECT_FALSE(decoded.value);
        EXPECT_EQ(decoded.error, std::string("codec error: ") + c.error);
    }
}

TEST(StandardCodecTest, MalformedCallsAndResponsesGiveACodecError) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool asCall;
    };
    // A call is a text name, then arguments, then nothing more. A response starts with 0 for
    // success or 1 for error, so 0x02 is unknown.
    const Case cases[] = {
        {"call name not text", {0x03, 1, 0, 0, 0, 0x00}, true},
        {"call without arguments", {0x06, 1, 0, 0, 0, 'a'}, true},
        {"call with trailing bytes", {0x06, 1, 0, 0, 0, 'a', 0x00, 0x00}, true},
        {"unknown envelope", {0x02, 0x00}, false},
        {"success without value", {0x00}, false},
        {"error code not text", {0x01, 0x00, 0x06, 0, 0, 0, 0, 0x00}, false},
        {"error without details", {0x01, 0x06, 0, 0, 0, 0, 0x06, 0, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error = c.asCall ? decodeMethodCall(c.bytes).error : decodeResponse(c.bytes).error;
        // Only the prefix is checked, because the rest of the message differs from case to case.
        EXPECT_EQ(error.rfind("codec error: ", 0), 0u) << error;
    }
}

TEST(StandardCodecTest, AMessageAboveTheLimitIsRefusedUnread) {
    // All zero bytes would otherwise fail as trailing bytes, so this error shows the size is
    // checked before parsing.
    Bytes huge(kMaxMessageBytes + 1, 0x00);
    EXPECT_EQ(decodeValue(huge).error, "codec error: message too large");
    EXPECT_EQ(decodeResponse(huge).error, "codec error: message too large");
}

TEST(StandardCodecTest, IntegersOfEitherWidthReadAs32Bits) {
    EXPECT_EQ(EncodableValue(int64_t(30)).int32(), 30);
    EXPECT_EQ(EncodableValue(int32_t(-4)).int32(), -4);
    // The int64 is cut to its low 32 bits: (1 << 32) + 5 reads as 5, while a double or text gives
    // nothing.
    EXPECT_EQ(EncodableValue((int64_t(1) << 32) + 5).int32(), 5);
    EXPECT_FALSE(EncodableValue(30.0).int32());
    EXPECT_FALSE(EncodableValue("30").int32());
}

}  // namespace
}  // namespace corvane::toolkit
