#include "webrtc/internal/main_thread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <deque>
#include <mutex>

namespace corvane::rtc::detail {
namespace {

// The closures wait in a queue of ours, guarded by a std::mutex, and Qt only
// carries a wake-up without data: the hand-over of what a closure captured
// is then ordered by a lock every tool can see (Qt's own mutex waits on a
// futex that ThreadSanitizer cannot), and one wake-up drains a whole burst.
// The wake-up is a plain event that none of our code reads, not a queued
// call, whose slot object Qt would read on the main thread before the lock.
struct MainThreadQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> pending;
    bool wakePosted = false;
};

MainThreadQueue& queue() {
    static MainThreadQueue instance;
    return instance;
}

void runPending() {
    MainThreadQueue& q = queue();
    for (;;) {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(q.mutex);
            batch.swap(q.pending);
            if (batch.empty()) {
                q.wakePosted = false;
                return;
            }
        }
        for (std::function<void()>& fn : batch) {
            fn();
        }
    }
}

// Receives the wake-ups on the main thread.
class Waker final : public QObject {
protected:
    void customEvent(QEvent*) override { runPending(); }
};

Waker& waker(QCoreApplication& app) {
    // Made by whichever thread posts first, then handed to the main thread,
    // where its events are delivered. It lives as long as the process.
    static Waker* const instance = [&app] {
        auto* made = new Waker;
        made->moveToThread(app.thread());
        return made;
    }();
    return *instance;
}

}  // namespace

void postToMain(std::function<void()> fn) {
    // Without the application object there is no main loop to run it.
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return;
    }
    MainThreadQueue& q = queue();
    std::lock_guard lock(q.mutex);
    q.pending.push_back(std::move(fn));
    if (q.wakePosted) {
        return;
    }
    q.wakePosted = true;
    QCoreApplication::postEvent(&waker(*app), new QEvent(QEvent::User));
}

}  // namespace corvane::rtc::detail
