// The shared wheel that turns every connection's idle pings and closes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "server/core/timer_wheel.h"

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;

// A wheel turning on its own thread.
class WheelFixture : public ::testing::Test {
protected:
    // The work guard, built with the fixture, keeps io_.run() from returning while the wheel has
    // nothing queued, so the thread lives for the whole test.
    void SetUp() override {
        wheel_.start();
        thread_ = std::thread([this] { io_.run(); });
    }
    void TearDown() override {
        // Dropping the guard and stopping the context make io_.run() return even with wheel timers
        // still pending, so join() cannot hang.
        guard_.reset();
        io_.stop();
        thread_.join();
    }

    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_ = asio::make_work_guard(io_);
    // Declared after io_, so it is built on a live context and destroyed before it.
    TimerWheel wheel_{io_};
    std::thread thread_;
};

// Records when it is asked; asks again at the seconds in `then`, in turn.
class Recorder final : public TimerWheel::Entry {
public:
    explicit Recorder(std::vector<uint32_t> then = {}) : then_(std::move(then)) {}

    // Returns the next second to be asked at, or 0 to leave the wheel: with then_ = {s+3, s} the
    // first ask returns s+3, the second returns s, and the third finds 3 asks > 2 entries and
    // returns 0.
    uint32_t onWheelTick(uint32_t now) override {
        std::lock_guard lock(mutex_);
        asked_.push_back({now, Clock::now()});
        return asked_.size() <= then_.size() ? then_[asked_.size() - 1] : 0;
    }

    struct Ask {
        uint32_t second;
        Clock::time_point at;
    };
    std::vector<Ask> asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    std::vector<uint32_t> then_;
    // Mutable so the const asked() can lock; ticks arrive on the io thread while the test thread
    // reads.
    mutable std::mutex mutex_;
    std::vector<Ask> asked_;
};

// Waits (up to `limit`) until `done` holds.
template <typename Done>
bool waitFor(Done done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    // Polls every 10 ms and gives up after `limit`, so a failing ASSERT reports instead of hanging
    // the test.
    const auto until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST_F(WheelFixture, AsksAtTheSecondsAnEntryNamesUntilItLeaves) {
    const uint32_t start = wheel_.now();
    // The second ask names a second already passed: it comes at the next turn.
    auto entry = std::make_shared<Recorder>(std::vector<uint32_t>{start + 3, start});
    wheel_.schedule(entry, start + 1);
    ASSERT_TRUE(waitFor([&] { return entry->asked().size() == 3; }));
    // Gives the wheel time for a fourth ask, which must not come after the entry answered 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    const auto asked = entry->asked();
    ASSERT_EQ(asked.size(), 3u) << "an entry that answers 0 leaves the wheel";
    // Trace: asked at start+1, it answers start+3; asked at start+3, it answers start, already
    // past, so the next turn asks at start+4; it then answers 0.
    EXPECT_EQ(asked[0].second, start + 1);
    EXPECT_EQ(asked[1].second, start + 3);
    EXPECT_EQ(asked[2].second, start + 4);
}

TEST_F(WheelFixture, AnEntryGoneBeforeItsSecondIsNotAsked) {
    auto kept = std::make_shared<Recorder>();
    auto gone = std::make_shared<Recorder>();
    // Watches the entry without keeping it alive.
    std::weak_ptr<Recorder> watch = gone;
    wheel_.schedule(kept, wheel_.now() + 1);
    wheel_.schedule(gone, wheel_.now() + 1);
    // Drops the test's only strong reference before the entry's second comes.
    gone.reset();
    // Once `kept` is asked, that second has passed, so `gone` has had its chance to be asked.
    ASSERT_TRUE(waitFor([&] { return kept->asked().size() == 1; }));
    EXPECT_TRUE(watch.expired()) << "the wheel holds no strong reference";
}

TEST_F(WheelFixture, ManyEntriesOfOneSecondAreAskedInSlicesAcrossIt) {
    // As after a burst of connections: all their pings fall due together.
    std::vector<std::shared_ptr<Recorder>> entries;
    const uint32_t second = wheel_.now() + 1;
    for (int i = 0; i < 2000; ++i) {
        entries.push_back(std::make_shared<Recorder>());
        wheel_.schedule(entries.back(), second);
    }
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(entries.begin(), entries.end(), [](const auto& e) { return !e->asked().empty(); });
    }));

    // Start at the extremes so the first ask sets both bounds.
    auto first = Clock::time_point::max();
    auto last = Clock::time_point::min();
    for (const auto& e : entries) {
        const auto asked = e->asked();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].second, second);
        first = std::min(first, asked[0].at);
        last = std::max(last, asked[0].at);
    }
    // 2000 entries due in one second must be spread over at least half of it, not asked all at
    // once.
    EXPECT_GE(last - first, std::chrono::milliseconds(500)) << "asked in one burst";
}

}  // namespace
}  // namespace corvane
