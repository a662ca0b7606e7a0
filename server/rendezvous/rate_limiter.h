#pragma once

#include <algorithm>
#include <chrono>

namespace corvane::rendezvous {

// Token bucket: `rate` messages per second on average, bursts up to `burst`.
class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    RateLimiter(double rate, double burst) : rate_(rate), burst_(burst), tokens_(burst), last_(Clock::now()) {}

    // Takes `cost` tokens when that many are there.
    bool allow(Clock::time_point now = Clock::now(), double cost = 1.0) {
        const double elapsed = std::chrono::duration<double>(now - last_).count();
        last_ = now;
        tokens_ = std::min(burst_, tokens_ + elapsed * rate_);
        if (tokens_ < cost) {
            return false;
        }
        tokens_ -= cost;
        return true;
    }

private:
    double rate_;
    double burst_;
    double tokens_;
    Clock::time_point last_;
};

}  // namespace corvane::rendezvous
