// Hand-over from GStreamer's threads to the Qt main thread.
#pragma once

#include <functional>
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

// Runs fn on the main thread unconditionally (used to complete waiters whose
// owner is being destroyed). Callable from any thread; does nothing once the
// application object is gone.
void postToMain(std::function<void()> fn);

// Runs fn on the main thread if the owner behind `alive` still exists then.
template <typename Fn>
void postToMain(AliveRef alive, Fn fn) {
    postToMain(std::function<void()>([alive = std::move(alive), fn = std::move(fn)]() mutable {
        if (auto lock = alive.lock()) {
            fn();
        }
    }));
}

}  // namespace corvane::rtc::detail
