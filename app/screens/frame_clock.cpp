/*
 * A QTimer fires at the tick interval, and each tick passes the time since start, wrapped to the
 * period, as a fraction. The event filter on the watched widget starts the clock when it is shown
 * and stops it when hidden.
 */
#include "app/screens/frame_clock.h"

#include <QEvent>
#include <QWidget>

namespace corvane {

FrameClock::FrameClock(QWidget* shownWith, std::chrono::milliseconds period, std::chrono::milliseconds tick,
                       std::function<void(double)> onTick)
    : periodMs_(period.count()), onTick_(std::move(onTick)) {
    // Even frames: a coarse timer may stretch one by 5 %.
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(tick);
    connect(&timer_, &QTimer::timeout, this,
            [this] { onTick_(double(elapsed_.elapsed() % periodMs_) / double(periodMs_)); });
    shownWith->installEventFilter(this);
}

bool FrameClock::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show) {
        start();
    } else if (event->type() == QEvent::Hide) {
        stop();
    }
    return QObject::eventFilter(watched, event);
}

void FrameClock::start() {
    if (running()) {
        return;
    }
    elapsed_.start();
    timer_.start();
    // The first frame is delivered at once instead of one tick later.
    onTick_(0);
}

void FrameClock::stop() { timer_.stop(); }

}  // namespace corvane
