// Turns a callback-style start function into something a QCoro::Task can
// co_await. The layer completes every callback asynchronously on the main
// thread, never inside the start function.
//
// Keep the awaitable in a named variable: g++ 12 destroys temporaries of a
// co_await expression twice when the coroutine finishes during the resume.
#pragma once

#include <coroutine>
#include <functional>
#include <utility>

namespace corvane::rtc {

template <typename R>
class CallbackAwaitable {
public:
    using Done = std::function<void(R)>;
    explicit CallbackAwaitable(std::function<void(Done)> start) : start_(std::move(start)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        start_([this, handle](R result) {
            result_ = std::move(result);
            handle.resume();
        });
    }
    R await_resume() { return std::move(result_); }

private:
    std::function<void(Done)> start_;
    R result_{};
};

}  // namespace corvane::rtc
