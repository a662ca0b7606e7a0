// Limits shared by every capture: the values a caller asks for are brought
// into the range the encoders and the pacing loop can honour.
#pragma once

#include <cstdint>

namespace corvane {

inline constexpr int kDefaultFps = 30;
inline constexpr int kDefaultBitrate = 15000000;
inline constexpr int kMinBitrate = 500000;
inline constexpr int kMaxFps = 60;
// Keyframe distance in seconds; GOP = this × fps frames.
inline constexpr int kGopSeconds = 4;

// 1..60: above 60 → 60, below 2 → 1.
constexpr int clampFps(int fps) {
    if (fps > kMaxFps) {
        return kMaxFps;
    }
    return fps < 2 ? 1 : fps;
}

// Never below 500000 bit/s.
constexpr int clampBitrate(int bitrate) {
    return bitrate < kMinBitrate ? kMinBitrate : bitrate;
}

// Milliseconds between frames; fps below 2 counts as 1.
constexpr double frameIntervalMs(int fps) {
    return 1000.0 / (fps < 2 ? 1 : fps);
}

// The mean target is a third of the peak: the peak bounds key-frame size and
// delay, the mean keeps the average stream well inside the link.
constexpr int meanBitrate(int peakBitrate) {
    return peakBitrate / 3;
}

// The requested output when it exists, else output 0 (also for negative indices).
constexpr int chooseMonitor(int requested, int outputCount) {
    return requested >= 0 && requested < outputCount ? requested : 0;
}

}  // namespace corvane
