#include "platform/input_sink/input_event_decoder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace corvane {

void PrintTo(const InputEvent& e, std::ostream* os) {
    *os << "{kind " << int(e.kind) << " x " << e.x << " y " << e.y << " button " << e.button << " down " << e.down
        << " wheel " << e.wheel << " vk " << e.vk << " ch " << e.ch << " keys " << e.keys.size() << "}";
}

namespace {

using Kind = InputEvent::Kind;
using input_limits::kMaxRecordBytes;

InputEvent event(Kind kind) {
    InputEvent e;
    e.kind = kind;
    return e;
}
InputEvent move(double x, double y) {
    InputEvent e = event(Kind::Move);
    e.x = x;
    e.y = y;
    return e;
}
InputEvent button(int b, bool down, double x, double y) {
    InputEvent e = move(x, y);
    e.kind = Kind::Button;
    e.button = b;
    e.down = down;
    return e;
}
InputEvent wheel(int32_t dy) {
    InputEvent e = event(Kind::Wheel);
    e.wheel = dy;
    return e;
}
InputEvent key(uint16_t vk, uint32_t ch, bool down) {
    InputEvent e = event(Kind::Key);
    e.vk = vk;
    e.ch = ch;
    e.down = down;
    return e;
}
InputEvent combo(std::vector<uint16_t> keys) {
    InputEvent e = event(Kind::Combo);
    e.keys = std::move(keys);
    return e;
}

struct Accepted {
    const char* text;
    InputEvent expected;
};

TEST(InputEventDecoder, ReadsTheRecordsControllersWrite) {
    const Accepted cases[] = {
        {R"({"t":"m","x":0.25,"y":0.5})", move(0.25, 0.5)},
        {R"({"t":"m","x":-0.2,"y":1.7})", move(-0.2, 1.7)},
        {R"({"t":"m","x":-1,"y":2})", move(-1, 2)},
        {R"( { "y" : 1.0 , "x" : 0 , "t" : "m" } )", move(0, 1)},
        {R"({"t":"b","b":0,"d":true,"x":0.25,"y":0.5})", button(0, true, 0.25, 0.5)},
        {R"({"t":"b","b":2,"d":false,"x":1.0,"y":0.0})", button(2, false, 1, 0)},
        {R"({"t":"b","b":1,"d":"true","x":0.5,"y":0.5})", button(1, false, 0.5, 0.5)},
        {R"({"t":"b","b":1,"x":0.5,"y":0.5})", button(1, false, 0.5, 0.5)},
        {R"({"t":"w","dy":-120})", wheel(-120)},
        {R"({"t":"w","dy":100.9})", wheel(100)},
        {R"({"t":"w","dy":12000})", wheel(12000)},
        {R"({"t":"k","vk":162,"d":true})", key(162, 0, true)},
        {R"({"t":"k","ch":1081,"d":false})", key(0, 1081, false)},
        {R"({"t":"k","vk":null,"ch":97,"d":true})", key(0, 97, true)},
        {R"({"t":"k","ch":1114111,"d":true})", key(0, 0x10FFFF, true)},
        {R"({"t":"k","d":true})", key(0, 0, true)},
        {R"({"t":"combo","keys":[17,16,27]})", combo({17, 16, 27})},
        {R"({"t":"combo","keys":[44.7,0]})", combo({44, 0})},
        {R"({"t":"combo","keys":[]})", combo({})},
        {R"({"t":"combo","keys":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]})",
         combo({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})},
        {R"({"t":"sas"})", event(Kind::SecureAttention)},
        {R"({"t":"\u006d","x":0.5,"y":0.5,"extra":{"nested":[1,{"a":null}]}})", move(0.5, 0.5)},
    };
    for (const Accepted& c : cases) {
        const DecodedInput decoded = decodeInputEvent(c.text);
        EXPECT_EQ(decoded.fault, InputFault::None) << c.text;
        ASSERT_TRUE(decoded.event) << c.text;
        EXPECT_EQ(*decoded.event, c.expected) << c.text;
        EXPECT_FALSE(decoded.wheelClamped) << c.text;
    }
}

TEST(InputEventDecoder, ClampsTheWheelTurnOfOneRecord) {
    const struct {
        const char* text;
        int32_t turn;
    } cases[] = {
        {R"({"t":"w","dy":1e12})", 12000},
        {R"({"t":"w","dy":12001})", 12000},
        {R"({"t":"w","dy":-2147483649})", -12000},
        {R"({"t":"w","dy":-1.7976931348623157e308})", -12000},
    };
    for (const auto& c : cases) {
        const DecodedInput decoded = decodeInputEvent(c.text);
        ASSERT_TRUE(decoded.event) << c.text;
        EXPECT_EQ(decoded.event->wheel, c.turn) << c.text;
        EXPECT_TRUE(decoded.wheelClamped) << c.text;
    }
}

struct Rejected {
    const char* text;
    InputFault fault;
    const char* field;
};

TEST(InputEventDecoder, RejectsWholeRecordsWithAnyFault) {
    const std::string longText = R"({"t":"m","x":0.5,"y":0.5,"pad":")" + std::string(kMaxRecordBytes, 'a') + "\"}";
    const std::string longest = R"({"t":"sas","pad":")" + std::string(kMaxRecordBytes - 20, 'a') + "\"}";
    ASSERT_EQ(longest.size(), kMaxRecordBytes);
    EXPECT_TRUE(decodeInputEvent(longest).event);

    using enum InputFault;
    const Rejected cases[] = {
        {"hello", Malformed, ""},
        {"[1,2]", Malformed, ""},
        {R"({"t":"m","x":0.5,"y":0.5)", Malformed, ""},
        {R"({"t":"m","x":0.5,"y":0.5} trailing)", Malformed, ""},
        {"", Malformed, ""},
        {longText.c_str(), OutOfRange, ""},
        // Kinds this host does not know are ignored, not faults of the partner.
        {R"({"x":0.5,"y":0.5})", UnknownKind, ""},
        {R"({"t":"z"})", UnknownKind, ""},
        {R"({"t":7})", UnknownKind, ""},
        // Missing fields and wrong types.
        {R"({"t":"m","x":0.5})", Malformed, "y"},
        {R"({"t":"m"})", Malformed, "x"},
        {R"({"t":"m","x":"0.5","y":0.5})", Malformed, "x"},
        {R"({"t":"m","x":null,"y":0.5})", Malformed, "x"},
        {R"({"t":"b","d":true,"x":0.5,"y":0.5})", Malformed, "b"},
        {R"({"t":"b","b":0.5,"d":true,"x":0.5,"y":0.5})", Malformed, "b"},
        {R"({"t":"b","b":"0","d":true,"x":0.5,"y":0.5})", Malformed, "b"},
        {R"({"t":"b","b":0,"d":true})", Malformed, "x"},
        {R"({"t":"w"})", Malformed, "dy"},
        {R"({"t":"w","dy":"5"})", Malformed, "dy"},
        {R"({"t":"w","dy":[120]})", Malformed, "dy"},
        {R"({"t":"k","vk":"65","d":true})", Malformed, "vk"},
        {R"({"t":"k","vk":65.5,"d":true})", Malformed, "vk"},
        {R"({"t":"k","ch":true,"d":true})", Malformed, "ch"},
        {R"({"t":"combo"})", Malformed, "keys"},
        {R"({"t":"combo","keys":17})", Malformed, "keys"},
        {R"({"t":"combo","keys":[17,"x"]})", Malformed, "keys"},
        {R"({"t":"combo","keys":[17,null]})", Malformed, "keys"},
        // Numbers out of range or not finite.
        {R"({"t":"m","x":1e400,"y":0.5})", OutOfRange, "x"},
        {R"({"t":"m","x":0.5,"y":-1e400})", OutOfRange, "y"},
        {R"({"t":"m","x":2.0001,"y":0.5})", OutOfRange, "x"},
        {R"({"t":"m","x":0.5,"y":-1.5})", OutOfRange, "y"},
        {R"({"t":"m","x":1e300,"y":1e300})", OutOfRange, "x"},
        {R"({"t":"b","b":3,"d":true,"x":0.5,"y":0.5})", OutOfRange, "b"},
        {R"({"t":"b","b":-1,"d":true,"x":0.5,"y":0.5})", OutOfRange, "b"},
        {R"({"t":"b","b":1e400,"d":true,"x":0.5,"y":0.5})", OutOfRange, "b"},
        {R"({"t":"b","b":0,"d":true,"x":0.5,"y":1e400})", OutOfRange, "y"},
        {R"({"t":"w","dy":1e400})", OutOfRange, "dy"},
        {R"({"t":"w","dy":-1e400})", OutOfRange, "dy"},
        {R"({"t":"k","vk":256,"d":true})", OutOfRange, "vk"},
        {R"({"t":"k","vk":65601,"d":true})", OutOfRange, "vk"},
        {R"({"t":"k","vk":-1,"d":true})", OutOfRange, "vk"},
        {R"({"t":"k","ch":1114112,"d":true})", OutOfRange, "ch"},
        {R"({"t":"k","ch":-97,"d":true})", OutOfRange, "ch"},
        {R"({"t":"k","vk":65,"ch":1e400,"d":true})", OutOfRange, "ch"},
        {R"({"t":"combo","keys":[17,256]})", OutOfRange, "keys"},
        {R"({"t":"combo","keys":[17,-5]})", OutOfRange, "keys"},
        {R"({"t":"combo","keys":[17,1e400]})", OutOfRange, "keys"},
        {R"({"t":"combo","keys":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17]})", OutOfRange, "keys"},
    };
    for (const Rejected& c : cases) {
        const DecodedInput decoded = decodeInputEvent(c.text);
        EXPECT_FALSE(decoded.event) << c.text;
        EXPECT_EQ(decoded.fault, c.fault) << c.text;
        EXPECT_EQ(decoded.field, c.field) << c.text;
    }
}

TEST(InputEventDecoder, LogsTheFirstFaultOfEachKindPerSessionWithoutTheRecord) {
    std::vector<std::string> lines;
    InputEventDecoder decoder([&](const std::string& line) { lines.push_back(line); });
    for (int session = 0; session < 2; ++session) {
        for (int i = 0; i < 3; ++i) {
            EXPECT_FALSE(decoder.decode(R"({"t":"k","vk":"secret","d":true})"));
            EXPECT_FALSE(decoder.decode(R"({"t":"k","vk":300,"d":true})"));
            EXPECT_FALSE(decoder.decode(R"({"t":"newer"})"));
            EXPECT_EQ(decoder.decode(R"({"t":"w","dy":1e12})"), wheel(12000));
            EXPECT_EQ(decoder.decode(R"({"t":"k","vk":65,"d":true})"), key(65, 0, true));
        }
        EXPECT_EQ(lines, (std::vector<std::string>{
                             "Ввод: запись отклонена: поле \"vk\" отсутствует или неверного типа",
                             "Ввод: запись отклонена: поле \"vk\" вне допустимого диапазона",
                             "Ввод: прокрутка ограничена до ±12000 за запись",
                         }));
        lines.clear();
        decoder.newSession();
    }
    decoder.decode("not json");
    decoder.decode(std::string(kMaxRecordBytes + 1, ' '));
    EXPECT_EQ(lines, (std::vector<std::string>{"Ввод: запись отклонена: не JSON-объект",
                                               "Ввод: запись отклонена: длиннее 1000 байт"}));
}

}  // namespace
}  // namespace corvane
