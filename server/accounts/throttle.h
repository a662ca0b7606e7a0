#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace corvane::accounts {

// Counts events per key in fixed windows: once `limit` events fall in one
// window the key is blocked until the window ends. Thread-safe; the table is
// bounded (stale windows are dropped when it grows).
class Throttle {
public:
    Throttle(int limit, int64_t windowSeconds) : limit_(limit), window_(windowSeconds) {}

    bool blocked(const std::string& key, int64_t now);
    // Counts one event; true when the key is now blocked.
    bool record(const std::string& key, int64_t now);
    void reset(const std::string& key);

private:
    struct Window {
        int64_t start = 0;
        int count = 0;
    };
    void pruneIfLarge(int64_t now);

    const int limit_;
    const int64_t window_;
    std::mutex mutex_;
    std::unordered_map<std::string, Window> windows_;
};

}  // namespace corvane::accounts
