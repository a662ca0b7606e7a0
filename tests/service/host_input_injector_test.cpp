/*
 * Drives HostInputInjector with JSON input events and checks the NativeInput records it hands to a
 * RecordingInputSink, and the lines it writes to a ServiceLog. A table maps single events or short
 * sequences to the records expected, including events dropped for missing or unknown fields. The
 * other tests check releaseAll, which lets go of keys and buttons still held, the cap on held
 * keys, the secure attention request and the failure log lines. Each test gets a fresh temporary
 * folder, log and injector, and the log is opened in SetUp before any event is applied.
 */
#include "service/host_input_injector.h"
#include "service/service_log.h"

#include "fakes.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::key;
using test::kMoveAbs;
using test::mouse;
using R = NativeInput;

class InjectorTest : public ::testing::Test {
protected:
    test::TempDir dir;
    ServiceLog log{dir.file("service.log")};
    test::RecordingInputSink sink;
    // Declared after the log and the sink it is given, so both exist when it is built.
    HostInputInjector injector{sink, log};

    void SetUp() override { log.open(); }
};

struct ApplyCase {
    const char* name;
    std::vector<const char*> events;
    std::vector<NativeInput> expected;
};

class InjectorApplyTest : public InjectorTest, public ::testing::WithParamInterface<ApplyCase> {};

TEST_P(InjectorApplyTest, SendsTheRecords) {
    for (const char* event : GetParam().events) {
        injector.apply(event);
    }
    EXPECT_EQ(sink.take(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, InjectorApplyTest,
    ::testing::Values(
        ApplyCase{"move", {R"({"t":"m","x":0.5,"y":0.25})"}, {mouse(32768, 16384, kMoveAbs)}},
        ApplyCase{"clamped", {R"({"t":"m","x":-0.2,"y":1.7})"}, {mouse(0, 65535, kMoveAbs)}},
        ApplyCase{"move_without_coordinates", {R"({"t":"m"})"}, {}},
        ApplyCase{"button_without_number", {R"({"t":"b","d":true,"x":0.5,"y":0.5})"}, {}},
        ApplyCase{"left_press", {R"({"t":"b","b":0,"d":true,"x":0.25,"y":0.75})"},
                  {mouse(16384, 49151, kMoveAbs | R::kLeftDown)}},
        ApplyCase{"right_release", {R"({"t":"b","b":1,"d":false,"x":0,"y":0})"},
                  {mouse(0, 0, kMoveAbs | R::kRightUp)}},
        ApplyCase{"middle_press", {R"({"t":"b","b":2,"d":true,"x":1,"y":1})"},
                  {mouse(65535, 65535, kMoveAbs | R::kMiddleDown)}},
        ApplyCase{"unknown_button", {R"({"t":"b","b":3,"d":true,"x":1,"y":1})"}, {}},
        ApplyCase{"wheel", {R"({"t":"w","dy":-120})"}, {mouse(0, 0, R::kWheel, -120)}},
        ApplyCase{"key_vk", {R"({"t":"k","vk":65,"d":true})", R"({"t":"k","vk":65,"d":false})"},
                  {key(65, 0, 0), key(65, 0, R::kKeyUp)}},
        ApplyCase{"key_vk_wins_over_ch", {R"({"t":"k","vk":65,"ch":1071,"d":true})"}, {key(65, 0, 0)}},
        ApplyCase{"key_unicode", {R"({"t":"k","ch":1071,"d":true})", R"({"t":"k","ch":1071,"d":false})"},
                  {key(0, 1071, R::kUnicode), key(0, 1071, R::kUnicode | R::kKeyUp)}},
        ApplyCase{"key_nothing", {R"({"t":"k","vk":0,"ch":0,"d":true})"}, {}},
        ApplyCase{"combo", {R"({"t":"combo","keys":[17,18,46]})"},
                  {key(17, 0, 0), key(18, 0, 0), key(46, 0, 0), key(46, 0, R::kKeyUp), key(18, 0, R::kKeyUp),
                   key(17, 0, R::kKeyUp)}},
        ApplyCase{"combo_empty", {R"({"t":"combo","keys":[]})"}, {}},
        ApplyCase{"unknown_type", {R"({"t":"zz"})", R"({"x":1})"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InjectorTest, ReleaseAllLetsGoOfHeldKeysAndButtonsAtTheLastPosition) {
    injector.apply(R"({"t":"k","vk":65,"d":true})");
    injector.apply(R"({"t":"k","ch":1071,"d":true})");
    injector.apply(R"({"t":"b","b":0,"d":true,"x":0.25,"y":0.75})");
    injector.apply(R"({"t":"b","b":1,"d":true,"x":0.25,"y":0.75})");
    injector.apply(R"({"t":"m","x":0.5,"y":0.5})");
    sink.take();
    injector.releaseAll();
    // Buttons are released first (left, then right) at the last move's position, then keys in
    // reverse press order: the Unicode key pressed second goes up first.
    EXPECT_EQ(sink.take(), (std::vector<NativeInput>{mouse(32768, 32768, kMoveAbs | R::kLeftUp),
                                                     mouse(32768, 32768, kMoveAbs | R::kRightUp),
                                                     key(0, 1071, R::kUnicode | R::kKeyUp), key(65, 0, R::kKeyUp)}));
    // Nothing is still held, so a second releaseAll sends nothing.
    injector.releaseAll();
    EXPECT_TRUE(sink.take().empty());
}

TEST_F(InjectorTest, LeftPressThenReleaseAllGivesOneLeftUpAtThePressPosition) {
    injector.apply(R"({"t":"b","b":0,"d":true,"x":0.25,"y":0.75})");
    sink.take();
    injector.releaseAll();
    // The release lands at 16384, 49151, where the press was.
    EXPECT_EQ(sink.take(), (std::vector<NativeInput>{mouse(16384, 49151, 0x8005)}));
}

TEST_F(InjectorTest, PressAndReleaseLeaveNothingToRelease) {
    injector.apply(R"({"t":"k","vk":65,"d":true})");
    injector.apply(R"({"t":"k","vk":65,"d":false})");
    // A combo releases what it pressed, so it leaves nothing held.
    injector.apply(R"({"t":"combo","keys":[17,18,46]})");
    sink.take();
    injector.releaseAll();
    EXPECT_TRUE(sink.take().empty());
}

TEST_F(InjectorTest, HoldsAtMostSixteenKeysAndReleasesThemAll) {
    // Twenty presses, but only the first 16 are sent; keys 17 to 20 are refused.
    for (int vk = 1; vk <= 20; ++vk) {
        injector.apply(R"({"t":"k","vk":)" + std::to_string(vk) + R"(,"d":true})");
    }
    EXPECT_EQ(sink.take().size(), HeldInputs::kMaxHeldKeys);
    // A key already held may repeat; once one is up another may go down.
    injector.apply(R"({"t":"k","vk":16,"d":true})");
    injector.apply(R"({"t":"k","vk":1,"d":false})");
    // Key 1 going up frees a slot, so key 20 is now sent; releaseAll then lets go of keys 2 to 16
    // and 20, again 16.
    injector.apply(R"({"t":"k","vk":20,"d":true})");
    EXPECT_EQ(sink.take(), (std::vector<NativeInput>{key(16, 0, 0), key(1, 0, R::kKeyUp), key(20, 0, 0)}));
    injector.releaseAll();
    EXPECT_EQ(sink.take().size(), HeldInputs::kMaxHeldKeys);
    const std::string text = test::readFile(log.path());
    // The refusal of a seventeenth key is written to the log.
    EXPECT_NE(text.find("Ввод: нажатие отклонено: уже удерживается 16 клавиш"), std::string::npos) << text;
}

TEST_F(InjectorTest, AChordLeavesItsKeysUpEvenOnesHeldBefore) {
    injector.apply(R"({"t":"k","vk":17,"d":true})");
    // Key 17 is held before the chord, and the chord's own release leaves it up too.
    injector.apply(R"({"t":"combo","keys":[17,67]})");
    sink.take();
    injector.releaseAll();
    EXPECT_TRUE(sink.take().empty());
}

TEST_F(InjectorTest, SasGoesToTheSink) {
    injector.apply(R"({"t":"sas"})");
    EXPECT_EQ(sink.sasCount, 1);
}

TEST_F(InjectorTest, FailuresAreLoggedAtMostOnceASecond) {
    // The sink fails every record with error 5; the second failure comes within the same second,
    // so only the first is logged.
    sink.failWith = 5;
    injector.apply(R"({"t":"k","vk":65,"d":true})");
    injector.apply(R"({"t":"m","x":1,"y":0})");
    const std::string text = test::readFile(log.path());
    EXPECT_NE(text.find("SendInput failed: type=1 flags=0 vk=65 error=5"), std::string::npos) << text;
    EXPECT_EQ(text.find("SendInput failed: type=0"), std::string::npos) << text;
}

TEST_F(InjectorTest, PointerFailureLineCarriesTheLowHalfOfDx) {
    sink.failWith = 87;
    // x = 1 scales to 65535, which the pointer line shows in its vk field.
    injector.apply(R"({"t":"m","x":1,"y":0})");
    EXPECT_NE(test::readFile(log.path()).find("SendInput failed: type=0 flags=32769 vk=65535 error=87"),
              std::string::npos);
}

}  // namespace
}  // namespace corvane
