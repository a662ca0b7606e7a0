#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace corvane::accounts {

// Counts events per key in fixed windows: once `limit` events fall in one
// window the key is blocked until the window ends. Thread-safe. The table
// holds at most `capacity` keys; beyond that the least recently used key is
// forgotten, so a flood of fresh keys cannot wipe the history of busy ones.
class Throttle {
public:
    static constexpr size_t kDefaultCapacity = 100000;

    Throttle(int limit, int64_t windowSeconds, size_t capacity = kDefaultCapacity)
        : limit_(limit), window_(windowSeconds), capacity_(capacity) {}

    bool blocked(const std::string& key, int64_t now);
    // Counts one event; true when the key is now blocked.
    bool record(const std::string& key, int64_t now);
    // Counts `amount` events unless that would pass the limit; false (and
    // nothing counted) when it would. Checking and counting in one step lets
    // parallel requests never all slip through.
    bool reserve(const std::string& key, int64_t now, int amount = 1);
    // Takes back one event counted by reserve().
    void forgive(const std::string& key);
    void reset(const std::string& key);

private:
    struct Window {
        int64_t start = 0;
        int count = 0;
        std::list<std::string>::iterator recency;
    };
    // The key's live window, created or renewed, marked as most recently used.
    Window& touch(const std::string& key, int64_t now);

    const int limit_;
    const int64_t window_;
    const size_t capacity_;
    std::mutex mutex_;
    std::unordered_map<std::string, Window> windows_;
    std::list<std::string> recency_;  // most recently used first
};

// The throttling key of a client address: IPv6 addresses by their /64 (one
// subscriber usually holds a whole /64), IPv4-mapped ones as plain IPv4, and
// IPv4 addresses as they are.
std::string addressKey(const std::string& clientIp);

}  // namespace corvane::accounts
