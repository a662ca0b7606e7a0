/*
 * Counts the frames sent, their bytes and the frames skipped between two ticks, and turns them
 * into the per-second statistics text. finishTick restarts the counters and the tick time, so each
 * text covers exactly one interval.
 */
#include "app/session/native_host_stats.h"

#include <chrono>
#include <utility>

namespace corvane {

NativeHostStats::NativeHostStats(Clock clock) : clock_(steadyClockOr(std::move(clock))) {
    lastTick_ = clock_();
}

void NativeHostStats::restart() {
    frames_ = 0;
    bytes_ = 0;
    skipped_ = 0;
    lastTick_ = clock_();
}

void NativeHostStats::addSent(qsizetype frameBytes) {
    ++frames_;
    bytes_ += frameBytes;
}

void NativeHostStats::addSkipped() {
    ++skipped_;
}

std::optional<double> NativeHostStats::secondsSinceTick() const { return secondsPassed(lastTick_, clock_()); }

QString NativeHostStats::finishTick(double seconds, double captureFps, double encodeMs) {
    // Example: 30 frames of 750000 bytes in total over 1.0 s gives 30 fps and 750000·8/1/1e6 = 6.0
    // Mbit/s. The session takes seconds from secondsSinceTick, which returns none when no time has
    // passed.
    QString text = QStringLiteral("захват ") + QString::number(captureFps, 'f', 0) +
                   QStringLiteral(" fps, кодирование ") + QString::number(frames_ / seconds, 'f', 0) +
                   QStringLiteral(" fps ") + QString::number(bytes_ * 8 / seconds / 1e6, 'f', 1) +
                   QStringLiteral(" Мбит/с (") + QString::number(encodeMs, 'f', 1) + QStringLiteral(" мс/кадр)");
    // The queue part appears only when a frame was skipped in this interval.
    if (skipped_ > 0) {
        text += QStringLiteral(", очередь: пропущено ") + QString::number(skipped_);
    }
    restart();
    return text;
}

}  // namespace corvane
