// Frames per second between two readings of a running frame counter.
#pragma once

#include <QtGlobal>

namespace corvane::rtc::detail {

class FrameRateMeter {
public:
    explicit FrameRateMeter(qint64 startMs) : lastReadMs_(startMs) {}

    // Rate since the previous reading (or the start); 0 when no time passed.
    double read(quint64 frames, qint64 nowMs) {
        const double seconds = double(nowMs - lastReadMs_) / 1000.0;
        const double rate = seconds > 0 ? double(frames - framesAtLastRead_) / seconds : 0;
        framesAtLastRead_ = frames;
        lastReadMs_ = nowMs;
        return rate;
    }

private:
    quint64 framesAtLastRead_ = 0;
    qint64 lastReadMs_;
};

}  // namespace corvane::rtc::detail
