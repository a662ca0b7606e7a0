// A value that tells its subscribers when it really changes. Used for the
// process-wide settings: screens subscribe, the session engine reads.
// Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace corvane {

// Ends a subscription when it goes away (or on reset()).
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    ~Subscription() { reset(); }
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            cancel_ = std::exchange(other.cancel_, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    void reset() {
        if (cancel_) {
            std::exchange(cancel_, {})();
        }
    }

private:
    std::function<void()> cancel_;
};

template <typename T>
class Observable {
public:
    using Listener = std::function<void(const T&)>;

    explicit Observable(T initial) : value_(std::move(initial)) {}
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const T& get() const { return value_; }
    operator const T&() const { return value_; }

    // Stores the value; subscribers hear of it only when it differs from the old one.
    void set(T value) {
        if (value == value_) {
            return;
        }
        value_ = std::move(value);
        // A listener may subscribe or unsubscribe while we notify.
        const auto listeners = *listeners_;
        for (const auto& [id, listener] : listeners) {
            if (listeners_->count(id) != 0) {
                listener(value_);
            }
        }
    }

    // The subscription must not outlive the observable.
    [[nodiscard]] Subscription subscribe(Listener listener) {
        const int id = nextId_++;
        listeners_->emplace(id, std::move(listener));
        return Subscription([listeners = std::weak_ptr(listeners_), id] {
            if (auto alive = listeners.lock()) {
                alive->erase(id);
            }
        });
    }

private:
    T value_;
    std::shared_ptr<std::map<int, Listener>> listeners_ =
        std::make_shared<std::map<int, Listener>>();
    int nextId_ = 0;
};

}  // namespace corvane
