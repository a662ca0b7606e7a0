/*
 * Runs a repeating precise timer while active. Each tick compares the injected clock with the
 * previous tick's time, writes a suspension warning to the home log when the gap exceeds
 * kSuspensionGap, and then asks the UI for a frame. setActive starts and stops the timer.
 */
#include "app/shell/keep_alive.h"

#include "app/core/home_log_sink.h"

namespace corvane {

KeepAliveWatchdog::Clock KeepAliveWatchdog::defaultClock() {
    // A monotonic clock: a change of the wall clock is no suspension.
    return [] { return std::chrono::steady_clock::now(); };
}

KeepAliveWatchdog::KeepAliveWatchdog(std::function<void()> requestFrame, Clock clock)
    : requestFrame_(std::move(requestFrame)), clock_(std::move(clock)), lastTick_(clock_()) {
    timer_.setInterval(kInterval);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { tick(); });
}

void KeepAliveWatchdog::setActive(bool active) {
    if (!active) {
        timer_.stop();
        return;
    }
    // Resetting before (re)starting keeps the time spent stopped from being reported as a
    // suspension on the first tick.
    lastTick_ = clock_();
    if (!timer_.isActive()) {
        timer_.start();
    }
}

void KeepAliveWatchdog::tick() {
    const auto now = clock_();
    // Example: ticks at 0 ms and then 950 ms give a 950 ms gap, which is over 700 ms and is
    // logged; a late 120 ms tick is not.
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastTick_);
    lastTick_ = now;
    if (gap > kSuspensionGap) {
        addToHomeLog(QStringLiteral("⚠ Процесс был приостановлен на %1 мс").arg(gap.count()));
    }
    if (requestFrame_) {
        requestFrame_();
    }
}

}  // namespace corvane
