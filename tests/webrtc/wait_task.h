// Test helpers: run a QCoro task or a condition on the Qt event loop with a
// time limit, so that a broken peer fails the test instead of hanging it.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <QtTest/QTest>
#include <cstdlib>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace corvane::rtc::test {

// A limit in milliseconds as this build needs it: sanitizer builds run
// several times slower (CORVANE_TEST_SLOWDOWN, set by CTest).
inline int slowed(int ms) {
    static const int factor = [] {
        const char* text = std::getenv("CORVANE_TEST_SLOWDOWN");
        const int value = text ? std::atoi(text) : 1;
        return value > 0 ? value : 1;
    }();
    return ms * factor;
}

template <typename T>
std::optional<T> waitTask(QCoro::Task<T> task, int timeoutMs = 20000) {
    auto state = std::make_shared<std::optional<T>>();
    auto follow = [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> s) -> QCoro::Task<void> {
        *s = co_await std::move(t);
    };
    auto running = follow(std::move(task), state);
    static_cast<void>(QTest::qWaitFor([&] { return state->has_value(); }, slowed(timeoutMs)));
    return *state;
}

template <typename Pred>
bool waitFor(Pred pred, int timeoutMs = 20000) {
    return QTest::qWaitFor(pred, slowed(timeoutMs));
}

// Like waitFor, but the event loop waits for events as the application's
// does: qWaitFor sleeps 10 ms between its rounds, which a benchmark would
// measure as latency. No slow-down factor: benchmarks only.
template <typename Pred>
bool spinUntil(Pred pred, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    QTimer wake;
    wake.start(50);
    while (!pred()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// waitTask with spinUntil's event loop.
template <typename T>
std::optional<T> spinTask(QCoro::Task<T> task, int timeoutMs) {
    auto state = std::make_shared<std::optional<T>>();
    auto follow = [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> s) -> QCoro::Task<void> {
        *s = co_await std::move(t);
    };
    auto running = follow(std::move(task), state);
    static_cast<void>(spinUntil([&] { return state->has_value(); }, timeoutMs));
    return *state;
}

}  // namespace corvane::rtc::test
