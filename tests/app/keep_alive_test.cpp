/*
 * Tests KeepAliveWatchdog through injected callbacks. The fixture gives it a frame counter and a
 * clock that returns now_, so time moves only when a test adds to now_. SetUp routes the home log
 * sink into lines_ and TearDown clears it, which exposes the stall warnings. The last test uses
 * the constructor without a clock and a real event loop to check the watchdog's own timer.
 */
#include "app/shell/keep_alive.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "app/core/home_log_sink.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;

class KeepAliveTest : public ::testing::Test {
protected:
    void SetUp() override {
        setHomeLogSink([this](const QString& line) { lines_ << line; });
    }
    void TearDown() override { setHomeLogSink({}); }

    std::chrono::steady_clock::time_point now_{};
    QStringList lines_;
    int frames_ = 0;
    // Declared after now_ and frames_, so both exist before the watchdog can call its lambdas.
    KeepAliveWatchdog watchdog_{[this] { ++frames_; }, [this] { return now_; }};
};

TEST_F(KeepAliveTest, LogsOnlyGapsAboveSevenHundredMilliseconds) {
    watchdog_.setActive(true);
    now_ += 700ms;
    watchdog_.tick();
    EXPECT_TRUE(lines_.isEmpty());
    // 700 ms is not logged but 701 ms is: the limit is strictly above 700.
    now_ += 701ms;
    watchdog_.tick();
    EXPECT_EQ(lines_, QStringList{"⚠ Процесс был приостановлен на 701 мс"});
    now_ += 40ms + 999us;  // whole milliseconds, rounded down
    watchdog_.tick();
    EXPECT_EQ(lines_.size(), 1);
    EXPECT_EQ(frames_, 3);  // every tick asks for a frame
}

TEST_F(KeepAliveTest, ReArmingRestartsTheMeasurement) {
    watchdog_.setActive(true);
    now_ += 5s;
    watchdog_.setActive(true);  // hosting became true again
    now_ += 40ms;
    watchdog_.tick();
    EXPECT_TRUE(lines_.isEmpty());
}

TEST_F(KeepAliveTest, WithoutASinkTheTickStillRequestsAFrame) {
    setHomeLogSink({});
    watchdog_.setActive(true);
    now_ += 2s;
    watchdog_.tick();
    EXPECT_EQ(frames_, 1);
}

TEST(KeepAliveTimer, RunsExactlyWhileActive) {
    int frames = 0;
    KeepAliveWatchdog watchdog([&] { ++frames; });
    EXPECT_FALSE(watchdog.running());
    watchdog.setActive(true);
    EXPECT_TRUE(watchdog.running());
    QElapsedTimer waited;
    waited.start();
    // processEvents waits up to 50 ms for events so the timer can fire; the 10 s cap ends the loop
    // if it never does.
    while (frames < 3 && waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    EXPECT_GE(frames, 3);
    watchdog.setActive(false);
    EXPECT_FALSE(watchdog.running());
}

}  // namespace
}  // namespace corvane
