// The capture statistics of one full second: counters collected by the
// capture thread and published as rates and averages.
#pragma once

#include <cstdint>

namespace corvane {

struct CaptureStats {
    double captureFps = 0;
    double encodeFps = 0;
    double captureMs = 0;
    double encodeMs = 0;
};

// Capture thread only.
class StatsWindow {
public:
    explicit StatsWindow(int64_t nowMs) : start_(nowMs) {}

    void addCaptured(double ms) {
        ++captured_;
        captureSum_ += ms;
    }
    void addEncoded(double ms) {
        ++encoded_;
        encodeSum_ += ms;
    }
    // When at least 1000 ms have passed: fills out, starts a new second and
    // answers true.
    bool publish(int64_t nowMs, CaptureStats& out) {
        const int64_t elapsed = nowMs - start_;
        if (elapsed < 1000) {
            return false;
        }
        const double seconds = elapsed / 1000.0;
        out.captureFps = captured_ / seconds;
        out.encodeFps = encoded_ / seconds;
        out.captureMs = captured_ ? captureSum_ / captured_ : 0;
        out.encodeMs = encoded_ ? encodeSum_ / encoded_ : 0;
        *this = StatsWindow(nowMs);
        return true;
    }

private:
    int64_t start_;
    int captured_ = 0;
    int encoded_ = 0;
    double captureSum_ = 0;
    double encodeSum_ = 0;
};

}  // namespace corvane
