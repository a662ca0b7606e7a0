#include "webrtc/internal/main_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <deque>
#include <mutex>

namespace corvane::rtc::detail {
namespace {

// The closures wait in a queue of ours, guarded by a std::mutex, and Qt only
// carries a wake-up without data: the hand-over of what a closure captured
// is then ordered by a lock every tool can see (Qt's own mutex waits on a
// futex that ThreadSanitizer cannot), and one wake-up drains a whole burst.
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

}  // namespace

void postToMain(std::function<void()> fn) {
    // The application object outlives every peer connection, so it is the
    // one safe receiver for events posted from threads.
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return;
    }
    MainThreadQueue& q = queue();
    {
        std::lock_guard lock(q.mutex);
        q.pending.push_back(std::move(fn));
        if (q.wakePosted) {
            return;
        }
        q.wakePosted = true;
    }
    QMetaObject::invokeMethod(app, &runPending, Qt::QueuedConnection);
}

}  // namespace corvane::rtc::detail
