/*
 * Tests for parseJson and JsonValue. Each case parses one text and either walks the returned tree
 * through type, member(), items, number, boolean and string, or checks that the text is refused.
 * Together they pin down the accepted grammar: escapes decoded to UTF-8, out-of-range numbers kept
 * as NaN, later duplicate names winning, nesting capped at kJsonMaxDepth, and nothing accepted
 * around the single value.
 */
#include "platform/input_sink/json_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace corvane {
namespace {

using Type = JsonValue::Type;

TEST(JsonValue, ReadsEveryKindOfValue) {
    // Spaces, CR and LF around the value and around the colon are accepted, so surrounding
    // whitespace is not part of the grammar's failures.
    const auto value = parseJson(" {\"a\" : [1, -2.5e3, true, false, null, \"x\"], \"b\": {\"c\": {}} }\r\n");
    ASSERT_TRUE(value);
    ASSERT_EQ(value->type, Type::Object);
    const JsonValue* a = value->member("a");
    ASSERT_TRUE(a);
    ASSERT_EQ(a->type, Type::Array);
    ASSERT_EQ(a->items.size(), 6u);
    EXPECT_EQ(a->items[0].number, 1);
    // The exponent is applied: -2.5e3 is -2.5 × 1000 = -2500.
    EXPECT_EQ(a->items[1].number, -2500);
    EXPECT_TRUE(a->items[2].boolean);
    EXPECT_EQ(a->items[3].type, Type::Boolean);
    EXPECT_FALSE(a->items[3].boolean);
    EXPECT_EQ(a->items[4].type, Type::Null);
    EXPECT_EQ(a->items[5].string, "x");
    ASSERT_TRUE(value->member("b"));
    EXPECT_EQ(value->member("b")->member("c")->type, Type::Object);
    // A name that is absent gives nullptr rather than a Null value, so callers must check before
    // dereferencing.
    EXPECT_EQ(value->member("z"), nullptr);
}

TEST(JsonValue, DecodesEscapesIntoUtf8) {
    const auto value = parseJson(R"({"\u0074":"\"\\\/\b\f\n\r\t\u00e9\u044f\ud83d\ude00\ud800x"})");
    ASSERT_TRUE(value);
    const JsonValue* t = value->member("t");
    ASSERT_TRUE(t);
    // A lone high surrogate is kept as its own code unit.
    EXPECT_EQ(t->string, "\"\\/\b\f\n\r\t\xc3\xa9\xd1\x8f\xf0\x9f\x98\x80\xed\xa0\x80x");
}

TEST(JsonValue, NumbersBeyondADoubleAreNaN) {
    // Overflow in either sign and underflow toward zero are all reported as NaN rather than as
    // infinity or a rounded-off zero.
    for (const char* text : {"1e400", "-1e400", "1e-400"}) {
        const auto value = parseJson(text);
        ASSERT_TRUE(value) << text;
        EXPECT_EQ(value->type, Type::Number);
        EXPECT_TRUE(std::isnan(value->number)) << text;
    }
    // A zero mantissa with a huge negative exponent is exactly 0, not an underflow, so it stays 0.
    EXPECT_EQ(parseJson("0e-400")->number, 0);
}

TEST(JsonValue, TheLastOfRepeatedNamesCounts) {
    const auto value = parseJson(R"({"t":"k","t":"m"})");
    ASSERT_TRUE(value);
    // The second "t" replaces the first instead of causing a rejection.
    EXPECT_EQ(value->member("t")->string, "m");
}

TEST(JsonValue, RejectsAnythingButOneValidValue) {
    // Exactly kJsonMaxDepth nested arrays are accepted; one more level is refused.
    const std::string tooDeep = std::string(kJsonMaxDepth + 1, '[') + std::string(kJsonMaxDepth + 1, ']');
    const std::string deepest = std::string(kJsonMaxDepth, '[') + std::string(kJsonMaxDepth, ']');
    EXPECT_TRUE(parseJson(deepest));
    for (const std::string& text : {
             // Each text breaks one rule: trailing commas, missing separators, unquoted names,
             // extra content, a leading zero, incomplete numbers, hex or NaN/Infinity literals,
             // truncated literals, unterminated strings, raw control characters, bad escapes,
             // comments, or a leading NUL byte in a three-byte string.
             std::string(""), std::string("   "), std::string("{"), std::string("{\"a\":1,}"), std::string("[1,]"),
             std::string("[1 2]"), std::string("{\"a\" 1}"), std::string("{a:1}"), std::string("{\"a\":1} x"),
             std::string("{} {}"), std::string("01"), std::string("1."), std::string(".5"), std::string("-"),
             std::string("+1"), std::string("1e"), std::string("0x10"), std::string("NaN"), std::string("Infinity"),
             std::string("tru"), std::string("nul"), std::string("\"abc"), std::string("\"a\x01\""),
             std::string("\"\\x\""), std::string("\"\\u12\""), std::string("\"\\u12g4\""), std::string("\"\\"),
             std::string("{\"a\":1 // no comments\n}"), std::string("\0{}", 3), tooDeep}) {
        EXPECT_FALSE(parseJson(text)) << text;
    }
}

}  // namespace
}  // namespace corvane
