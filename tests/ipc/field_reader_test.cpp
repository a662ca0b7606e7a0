#include "ipc/field_reader.h"
#include "ipc/json_escape.h"

#include <gtest/gtest.h>

#include <clocale>

#include <cstdint>
#include <string>

namespace corvane::ipc {
namespace {

struct IntCase {
    const char* text;
    const char* key;
    int64_t fallback;
    int64_t expected;
};

class ReadIntTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(ReadIntTest, ReadsByTheIntegerRule) {
    const IntCase& c = GetParam();
    EXPECT_EQ(readInt(c.text, c.key, c.fallback), c.expected) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadIntTest,
    ::testing::Values(IntCase{R"({"id":42,"cmd":"ping"})", "id", 0, 42},
                      IntCase{R"({"cmd":"ping"})", "id", 0, 0},                // missing id
                      IntCase{R"({"id":007,"cmd":"ping"})", "id", 0, 7},       // leading zeros
                      IntCase{R"({"id":+5,"cmd":"ping"})", "id", 0, 0},        // plus sign is not taken
                      IntCase{R"({"id": 	-12})", "id", 9, -12},                 // blanks and tabs skipped
                      IntCase{R"({"id":"12"})", "id", 3, 3},                   // quoted value: empty run
                      IntCase{R"({"id":-})", "id", 3, 3},                      // no digits
                      IntCase{R"({"id":99999999999999999999})", "id", 4, 4},   // overflow
                      IntCase{R"({"id":9223372036854775807})", "id", 0, INT64_MAX},
                      IntCase{R"({"id":12.9})", "id", 0, 12},                  // run stops at the point
                      IntCase{R"({"id":5-3})", "id", 0, 5},                    // prefix converts
                      IntCase{R"({"x":{"id":8}})", "id", 0, 8},                // nested keys match anywhere
                      IntCase{R"({"id"  :  3})", "id", 0, 3},                  // colon after blanks
                      IntCase{R"({"id"})", "id", 6, 6},                        // no colon
                      IntCase{R"({"idx":1,"id":2})", "id", 0, 2},              // whole quoted key only
                      IntCase{"", "id", 11, 11}));

struct RealCase {
    const char* text;
    double fallback;
    double expected;
};

class ReadRealTest : public ::testing::TestWithParam<RealCase> {};

TEST_P(ReadRealTest, ReadsByTheRealRule) {
    const RealCase& c = GetParam();
    EXPECT_DOUBLE_EQ(readReal(c.text, "x", c.fallback), c.expected) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Table, ReadRealTest,
                         ::testing::Values(RealCase{R"({"x":0.25})", 0, 0.25}, RealCase{R"({"x":-1.5e1})", 0, -15},
                                           RealCase{R"({"x":+0.5})", 0, 0.5}, RealCase{R"({"x":1E2,"y":3})", 0, 100},
                                           RealCase{R"({"x":.5})", 0, 0.5}, RealCase{R"({"x":"0.5"})", 7, 7},
                                           RealCase{R"({"x":-})", 7, 7}, RealCase{R"({"x":+-1})", 7, 7},
                                           RealCase{R"({"x":1e999})", 7, 7}, RealCase{R"({"y":1})", 7, 7}));

TEST(ReadRealTest, IgnoresTheProcessLocale) {
    // The plug-in runs inside a Qt application, which adopts the user's locale.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    if (std::setlocale(LC_NUMERIC, "ru_RU.UTF-8") == nullptr) {
        GTEST_SKIP() << "ru_RU.UTF-8 locale not installed";
    }
    EXPECT_DOUBLE_EQ(readReal(R"({"x":0.75})", "x", 0), 0.75);
    std::setlocale(LC_NUMERIC, saved.c_str());
}

struct BoolCase {
    const char* text;
    bool fallback;
    bool expected;
};

class ReadBoolTest : public ::testing::TestWithParam<BoolCase> {};

TEST_P(ReadBoolTest, ReadsByTheBooleanRule) {
    const BoolCase& c = GetParam();
    EXPECT_EQ(readBool(c.text, "on", c.fallback), c.expected) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Table, ReadBoolTest,
                         ::testing::Values(BoolCase{R"({"on":true})", false, true},
                                           BoolCase{R"({"on": false})", true, false},
                                           BoolCase{R"({"on":trueish})", false, true},  // only the start counts
                                           BoolCase{R"({"on":1})", false, false}, BoolCase{R"({"on":1})", true, true},
                                           BoolCase{R"({"on":"true"})", false, false},
                                           BoolCase{R"({"off":true})", false, false}));

struct StringCase {
    const char* text;
    const char* expected;
};

class ReadStringTest : public ::testing::TestWithParam<StringCase> {};

TEST_P(ReadStringTest, ReadsByTheStringRule) {
    const StringCase& c = GetParam();
    EXPECT_EQ(readString(c.text, "cmd"), c.expected) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Table, ReadStringTest,
                         ::testing::Values(StringCase{R"({"id":1,"cmd":"ping"})", "ping"},
                                           StringCase{R"({"cmd" : "start","fps":30})", "start"},
                                           StringCase{R"({"cmd":"a\"b"})", "a\\"},        // escapes not decoded
                                           StringCase{R"({"cmd":"a\nb"})", "a\\nb"},
                                           StringCase{R"({"cmd":"захват"})", "захват"},   // UTF-8 passes through
                                           StringCase{R"({"cmd":5,"x":"y"})", "x"},       // next quote, wherever
                                           StringCase{R"({"cmd":"open)", ""},             // no closing quote
                                           StringCase{R"({"cmd":)", ""}, StringCase{R"({"id":1})", ""},
                                           StringCase{R"({"cmd":""})", ""}));

struct EscapeCase {
    std::string in;
    std::string out;
};

class EscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeTest, EscapesReplyStrings) {
    EXPECT_EQ(escapeJson(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Table, EscapeTest,
                         ::testing::Values(EscapeCase{"plain", "plain"}, EscapeCase{"a\"b", "a\\\"b"},
                                           EscapeCase{"a\\b", "a\\\\b"}, EscapeCase{"\t\n\r", "\\t\\n\\r"},
                                           EscapeCase{std::string("\x01\x1f", 2), "\\u0001\\u001f"},
                                           EscapeCase{std::string("a\0b", 3), "a\\u0000b"},
                                           EscapeCase{"Intel (аппаратный)", "Intel (аппаратный)"},
                                           EscapeCase{"\x7f", "\x7f"}));

}  // namespace
}  // namespace corvane::ipc
