// Where a session gets its time and its periodic timers from. The product
// uses the steady clock and QTimer; tests hand in their own source to drive
// the heartbeat and the liveness check without waiting for them.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace corvane {

using SteadyTime = std::chrono::steady_clock::time_point;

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
