// A steady clock that moves only when the test says so.
#pragma once

#include "app/session/session_timers.h"

#include <chrono>
#include <functional>

namespace corvane::test {

struct VideoTestClock {
    SteadyTime now = SteadyTime(std::chrono::hours(1000));

    std::function<SteadyTime()> fn() {
        return [this] { return now; };
    }
    void advance(std::chrono::milliseconds by) { now += by; }
};

}  // namespace corvane::test
