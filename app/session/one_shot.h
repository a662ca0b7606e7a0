// A one-shot wait of a session for a partner's message ("rs", "ack", "fa",
// "lsr", "opr"...), with a time limit from the session's timers so that tests
// can drive the limit instead of sleeping through it.
//
// The waiting coroutine is resumed on a fresh turn of the event loop, never
// inside the message handler or the call that released it: a resumed sender
// must not run its loop inside the receive path. The owner may be gone by
// then; the coroutine checks its own guard after every wait.
//
// Keep the awaitable in a named variable: g++ 12 destroys temporaries of a
// co_await expression twice when the coroutine finishes during the resume.
#pragma once

#include "app/session/session_timers.h"

#include <QTimer>
#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>

namespace corvane {

template <typename T>
class OneShot {
    struct State {
        bool done = false;
        std::optional<T> value;
        std::coroutine_handle<> waiting;
        std::unique_ptr<RepeatingTimer> limit;
    };

public:
    // Resumes with the released value, or none when the limit passed first.
    class Wait {
    public:
        explicit Wait(std::shared_ptr<State> state) : state_(std::move(state)) {}
        bool await_ready() const noexcept { return state_->done; }
        void await_suspend(std::coroutine_handle<> waiting) { state_->waiting = waiting; }
        std::optional<T> await_resume() { return std::move(state_->value); }

    private:
        std::shared_ptr<State> state_;
    };

    OneShot() = default;
    OneShot(const OneShot&) = delete;
    OneShot& operator=(const OneShot&) = delete;
    // Whoever still waits is resumed with none.
    ~OneShot() { release(std::nullopt); }

    // Starts a new wait (an earlier one ends with none).
    Wait arm(SessionTimers& timers, std::chrono::milliseconds limit) {
        release(std::nullopt);
        auto state = std::make_shared<State>();
        state->limit = timers.every(limit, [weak = std::weak_ptr<State>(state)] {
            if (auto alive = weak.lock()) {
                finish(alive, std::nullopt);
            }
        });
        state_ = state;
        return Wait(state);
    }

    bool armed() const { return state_ && !state_->done; }

    // Ends the current wait with the value; nothing when none is armed.
    void release(std::optional<T> value) {
        if (auto state = std::exchange(state_, nullptr)) {
            finish(state, std::move(value));
        }
    }

private:
    static void finish(const std::shared_ptr<State>& state, std::optional<T> value) {
        if (state->done) {
            return;
        }
        state->done = true;
        state->value = std::move(value);
        // The limit's timer may be the caller: it goes on the next turn too.
        QTimer::singleShot(0, [state] {
            state->limit.reset();
            if (auto waiting = std::exchange(state->waiting, nullptr)) {
                waiting.resume();
            }
        });
    }

    std::shared_ptr<State> state_;
};

}  // namespace corvane
