// Where a session gets its time and its periodic timers from. The product
// uses the steady clock and QTimer; tests hand in their own source to drive
// the heartbeat and the liveness check without waiting for them.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

using SteadyTime = std::chrono::steady_clock::time_point;

// A part's own source of the time, which a test may hand in.
using SteadyClock = std::function<SteadyTime()>;

// The given clock, or the steady clock when it is empty.
inline SteadyClock steadyClockOr(SteadyClock clock) {
    if (clock) {
        return clock;
    }
    return [] { return std::chrono::steady_clock::now(); };
}

// The seconds from `since` to `now`; none when no time has passed.
inline std::optional<double> secondsPassed(SteadyTime since, SteadyTime now) {
    const double seconds = std::chrono::duration<double>(now - since).count();
    if (seconds <= 0) {
        return std::nullopt;
    }
    return seconds;
}

// Stops its timer when destroyed.
class RepeatingTimer {
public:
    virtual ~RepeatingTimer() = default;
};

class SessionTimers {
public:
    virtual ~SessionTimers() = default;
    virtual SteadyTime now() const = 0;
    // Calls fn on the main thread every interval until the handle is dropped.
    virtual std::unique_ptr<RepeatingTimer> every(std::chrono::milliseconds interval, std::function<void()> fn) = 0;

    // The steady clock and QTimer.
    static SessionTimers& real();
};

}  // namespace corvane
