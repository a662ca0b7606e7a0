/*
 * Fake timers for tests: every stores a shared entry in a list and returns a handle whose
 * destruction marks the entry dead; fire runs and live counts only live entries whose interval
 * matches exactly, and dead entries stay in the list.
 */
#include "manual_timers.h"

namespace corvane::test {

class ManualTimers::Handle : public RepeatingTimer {
public:
    explicit Handle(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
    ~Handle() override { entry_->alive = false; }

private:
    std::shared_ptr<Entry> entry_;
};

std::unique_ptr<RepeatingTimer> ManualTimers::every(std::chrono::milliseconds interval, std::function<void()> fn) {
    auto entry = std::make_shared<Entry>(Entry{interval, std::move(fn)});
    entries_.push_back(entry);
    return std::make_unique<Handle>(entry);
}

int ManualTimers::fire(std::chrono::milliseconds interval) {
    int ran = 0;
    // Looping over a copy keeps any timer that a callback adds out of this round.
    const auto snapshot = entries_;
    for (const auto& entry : snapshot) {
        if (entry->alive && entry->interval == interval) {
            entry->fn();
            ++ran;
        }
    }
    return ran;
}

int ManualTimers::live(std::chrono::milliseconds interval) const {
    int count = 0;
    for (const auto& entry : entries_) {
        count += entry->alive && entry->interval == interval ? 1 : 0;
    }
    return count;
}

}  // namespace corvane::test
