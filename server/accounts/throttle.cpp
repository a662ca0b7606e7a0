#include "server/accounts/throttle.h"

namespace corvane::accounts {

namespace {

constexpr size_t kPruneAbove = 100000;

}  // namespace

bool Throttle::blocked(const std::string& key, int64_t now) {
    std::lock_guard lock(mutex_);
    const auto it = windows_.find(key);
    return it != windows_.end() && now - it->second.start < window_ && it->second.count >= limit_;
}

bool Throttle::record(const std::string& key, int64_t now) {
    std::lock_guard lock(mutex_);
    pruneIfLarge(now);
    Window& w = windows_[key];
    if (now - w.start >= window_) {
        w = Window{now, 0};
    }
    ++w.count;
    return w.count >= limit_;
}

void Throttle::reset(const std::string& key) {
    std::lock_guard lock(mutex_);
    windows_.erase(key);
}

void Throttle::pruneIfLarge(int64_t now) {
    if (windows_.size() < kPruneAbove) {
        return;
    }
    std::erase_if(windows_, [&](const auto& entry) { return now - entry.second.start >= window_; });
    // An attacker who fills the table with live windows only loses their own
    // history; honest keys are dropped with them, which fails open.
    if (windows_.size() >= kPruneAbove) {
        windows_.clear();
    }
}

}  // namespace corvane::accounts
