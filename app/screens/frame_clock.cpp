#include "app/screens/frame_clock.h"

namespace corvane {

FrameClock::FrameClock(std::chrono::milliseconds period, std::chrono::milliseconds tick,
                       std::function<void(double)> onTick)
    : periodMs_(period.count()), onTick_(std::move(onTick)) {
    // Even frames: a coarse timer may stretch one by 5 %.
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(tick);
    connect(&timer_, &QTimer::timeout, this,
            [this] { onTick_(double(elapsed_.elapsed() % periodMs_) / double(periodMs_)); });
}

void FrameClock::start() {
    if (running()) {
        return;
    }
    elapsed_.start();
    timer_.start();
    onTick_(0);
}

void FrameClock::stop() { timer_.stop(); }

}  // namespace corvane
