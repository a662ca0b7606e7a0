// Hand-over from GStreamer's threads to the Qt main thread.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <memory>
#include <utility>

namespace corvane::rtc::detail {

// Token whose weak references tell a posted callback whether its owner still
// exists. Owners create it on the main thread and reset it in their
// destructor; posted callbacks lock it only on the main thread, so the check
// and the destruction never race.
using AliveToken = std::shared_ptr<int>;
using AliveRef = std::weak_ptr<int>;

inline AliveToken makeAliveToken() { return std::make_shared<int>(0); }

// Runs fn on the main thread if the owner behind `alive` still exists then.
// Callable from any thread. The application object outlives every peer
// connection, so it is the one safe receiver for events posted from threads.
template <typename Fn>
void postToMain(AliveRef alive, Fn fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(
        app,
        [alive = std::move(alive), fn = std::move(fn)]() mutable {
            if (auto lock = alive.lock()) {
                fn();
            }
        },
        Qt::QueuedConnection);
}

// Runs fn on the main thread unconditionally (used to complete waiters whose
// owner is being destroyed).
template <typename Fn>
void postToMain(Fn fn) {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
    }
}

}  // namespace corvane::rtc::detail
