#include "app/host/input_record.h"

#include <gtest/gtest.h>

#include "app/host/input_injector.h"
#include "app/host/key_map.h"
#include "app/session/input_throttle.h"
#include "tests/input/recording_sink.h"

namespace corvane {
namespace {

TEST(InputRecord, WritesKeysInOrderAndPositionsAsRealNumbers) {
    const struct {
        InputRecord record;
        const char* text;
        bool isMove;
    } cases[] = {
        {InputRecord::move(0.25, 0.5), R"({"t":"m","x":0.25,"y":0.5})", true},
        {InputRecord::move(1, 0), R"({"t":"m","x":1.0,"y":0.0})", true},
        {InputRecord::button(0, true, 0.4375, 1), R"({"t":"b","b":0,"d":true,"x":0.4375,"y":1.0})", false},
        {InputRecord::button(1, false, 0, 0), R"({"t":"b","b":1,"d":false,"x":0.0,"y":0.0})", false},
        {InputRecord::wheel(-100), R"({"t":"w","dy":-100})", false},
        {InputRecord::key({162, std::nullopt}, true), R"({"t":"k","vk":162,"d":true})", false},
        {InputRecord::key({std::nullopt, 1081}, false), R"({"t":"k","ch":1081,"d":false})", false},
        {InputRecord::combo({17, 16, 27}), R"({"t":"combo","keys":[17,16,27]})", false},
        {InputRecord::combo({44}), R"({"t":"combo","keys":[44]})", false},
        {InputRecord::sas(), R"({"t":"sas"})", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.record.text().toStdString(), c.text);
        EXPECT_EQ(c.record.isMove(), c.isMove) << c.text;
    }
}

TEST(InputRecord, PositionsSurviveTheTripToTheInjectorExactly) {
    test::RecordingSink::Log log;
    InputInjector injector(std::make_unique<test::RecordingSink>(log, true), {.log = [](const QString&) {}});
    // 1/3 is not exact in decimal; the shortest form must still read back to
    // the same double and so to the same absolute coordinate.
    injector.handle(InputRecord::button(2, true, 1.0 / 3.0, 2.0 / 3.0).text());
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0], test::mouse(21845, 43690, 0x8021));
}

using Route = InputThrottle::Route;

// A reading of the throttle's clock, in microseconds since its start.
InputThrottle::Clock::time_point at(int64_t us) {
    return InputThrottle::Clock::time_point{} + std::chrono::microseconds(us);
}

TEST(InputThrottle, HundredMovesInFiftyMillisecondsSendAtMostSevenOnMove) {
    InputThrottle throttle;
    const InputThrottle::Channels open{.moveOpen = true, .inputOpen = true, .inputBufferedBytes = 0};
    int moves = 0;
    int inputs = 0;
    for (int i = 0; i < 100; ++i) {
        const auto now = at(1'000'000 + i * 500);  // 100 records over 50 ms
        moves += throttle.route(true, open, now) == Route::Move;
        // Buttons and keys interleaved with the moves are never held back.
        inputs += throttle.route(false, open, now) == Route::Input;
    }
    EXPECT_EQ(moves, 7);
    EXPECT_EQ(inputs, 100);
}

TEST(InputThrottle, MeasuresTheIntervalOnTheClockNotOnRoundedMilliseconds) {
    InputThrottle throttle;
    const InputThrottle::Channels open{.moveOpen = true, .inputOpen = true, .inputBufferedBytes = 0};
    EXPECT_EQ(throttle.route(true, open, at(1'000'900)), Route::Move);
    // 7.2 ms later, though the whole milliseconds read 1000 and 1008.
    EXPECT_EQ(throttle.route(true, open, at(1'008'100)), Route::Drop);
    EXPECT_EQ(throttle.route(true, open, at(1'008'900)), Route::Move);
}

TEST(InputThrottle, FallsBackToInputWithTheStricterLimits) {
    InputThrottle throttle;
    InputThrottle::Channels inputOnly{.moveOpen = false, .inputOpen = true, .inputBufferedBytes = 0};
    EXPECT_EQ(throttle.route(true, inputOnly, at(0)), Route::Input);
    EXPECT_EQ(throttle.route(true, inputOnly, at(9'000)), Route::Drop);
    EXPECT_EQ(throttle.route(true, inputOnly, at(10'000)), Route::Input);
    inputOnly.inputBufferedBytes = 4097;
    EXPECT_EQ(throttle.route(true, inputOnly, at(100'000)), Route::Drop);
    // A dropped move does not count as sent.
    inputOnly.inputBufferedBytes = 4096;
    EXPECT_EQ(throttle.route(true, inputOnly, at(101'000)), Route::Input);
}

TEST(InputThrottle, DropsWhatHasNoOpenChannel) {
    InputThrottle throttle;
    const InputThrottle::Channels closed{};
    EXPECT_EQ(throttle.route(true, closed, at(0)), Route::Drop);
    EXPECT_EQ(throttle.route(false, closed, at(0)), Route::Drop);
    const InputThrottle::Channels moveOnly{.moveOpen = true, .inputOpen = false, .inputBufferedBytes = 0};
    EXPECT_EQ(throttle.route(true, moveOnly, at(50'000)), Route::Move);
    EXPECT_EQ(throttle.route(false, moveOnly, at(50'000)), Route::Drop);
}

}  // namespace
}  // namespace corvane
