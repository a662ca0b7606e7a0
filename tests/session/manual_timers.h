// A clock and timers that only move when the test says so.
#pragma once

#include "app/session/session_timers.h"

#include <list>

namespace corvane::test {

class ManualTimers : public SessionTimers {
public:
    SteadyTime now() const override { return now_; }
    std::unique_ptr<RepeatingTimer> every(std::chrono::milliseconds interval, std::function<void()> fn) override;

    void advance(std::chrono::milliseconds by) { now_ += by; }
    // Runs every live timer of that interval once; returns how many ran.
    int fire(std::chrono::milliseconds interval);
    int live(std::chrono::milliseconds interval) const;

private:
    struct Entry {
        std::chrono::milliseconds interval;
        std::function<void()> fn;
        bool alive = true;
    };
    class Handle;
    SteadyTime now_ = SteadyTime(std::chrono::hours(1000));
    std::list<std::shared_ptr<Entry>> entries_;
};

}  // namespace corvane::test
