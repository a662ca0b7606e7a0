/*
 * Supplies the production SessionTimers: now reads the steady clock, and every starts a QTimer
 * wrapped in a handle whose destruction ends the repetition.
 */
#include "app/session/session_timers.h"

#include <QTimer>

namespace corvane {
namespace {

class QtRepeatingTimer : public RepeatingTimer {
public:
    QtRepeatingTimer(std::chrono::milliseconds interval, std::function<void()> fn) {
        timer_.setInterval(interval);
        // The QTimer is a member, so the timer and this connection go away with the handle.
        QObject::connect(&timer_, &QTimer::timeout, [fn = std::move(fn)] { fn(); });
        timer_.start();
    }

private:
    QTimer timer_;
};

class RealTimers : public SessionTimers {
public:
    SteadyTime now() const override { return std::chrono::steady_clock::now(); }
    std::unique_ptr<RepeatingTimer> every(std::chrono::milliseconds interval, std::function<void()> fn) override {
        return std::make_unique<QtRepeatingTimer>(interval, std::move(fn));
    }
};

}  // namespace

SessionTimers& SessionTimers::real() {
    // One instance for the whole process, built on first use.
    static RealTimers timers;
    return timers;
}

}  // namespace corvane
