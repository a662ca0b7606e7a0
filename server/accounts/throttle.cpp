/*
 * Implements Throttle as a hash map of fixed windows plus a list ordered by use. Each map entry
 * stores an iterator into the list, so both renewing and evicting a key take constant time. Every
 * public method takes the one mutex, and touch relies on it being held.
 */
#include "server/accounts/throttle.h"

#include "server/core/net.h"

namespace corvane::accounts {

bool Throttle::blocked(const std::string& key, int64_t now) {
    std::lock_guard lock(mutex_);
    const auto it = windows_.find(key);
    // This counts nothing and does not refresh recency. A window that has run out reads as not
    // blocked even before touch resets it.
    return it != windows_.end() && now - it->second.start < window_ && it->second.count >= limit_;
}

bool Throttle::record(const std::string& key, int64_t now) {
    std::lock_guard lock(mutex_);
    Window& w = touch(key, now);
    ++w.count;
    // Example: with limit 5, the fifth record returns true.
    return w.count >= limit_;
}

bool Throttle::reserve(const std::string& key, int64_t now, int amount) {
    std::lock_guard lock(mutex_);
    Window& w = touch(key, now);
    // Example: with limit 5 and count 4, reserve(2) refuses and the count stays 4.
    if (w.count + amount > limit_) {
        return false;
    }
    w.count += amount;
    return true;
}

void Throttle::forgive(const std::string& key) {
    std::lock_guard lock(mutex_);
    const auto it = windows_.find(key);
    // The count never goes below zero, and the key is neither created nor refreshed.
    if (it != windows_.end() && it->second.count > 0) {
        --it->second.count;
    }
}

void Throttle::reset(const std::string& key) {
    std::lock_guard lock(mutex_);
    const auto it = windows_.find(key);
    if (it != windows_.end()) {
        recency_.erase(it->second.recency);
        windows_.erase(it);
    }
}

Throttle::Window& Throttle::touch(const std::string& key, int64_t now) {
    auto it = windows_.find(key);
    if (it == windows_.end()) {
        // The evicted key is the list's tail, the least recently touched one.
        if (windows_.size() >= capacity_) {
            windows_.erase(recency_.back());
            recency_.pop_back();
        }
        recency_.push_front(key);
        it = windows_.emplace(key, Window{now, 0, recency_.begin()}).first;
    } else {
        // splice moves the node without invalidating the iterator stored in the window.
        recency_.splice(recency_.begin(), recency_, it->second.recency);
    }
    Window& w = it->second;
    // Windows are fixed rather than sliding: events at start and at start + window - 1 fall in one
    // window.
    if (now - w.start >= window_) {
        w.start = now;
        w.count = 0;
    }
    return w;
}

std::string addressKey(const std::string& clientIp) {
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(clientIp, ec);
    if (ec) {
        // Text that does not parse as an address is used as the key unchanged.
        return clientIp;
    }
    if (address.is_v4()) {
        return address.to_string();
    }
    const auto v6 = address.to_v6();
    if (v6.is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_string();
    }
    auto bytes = v6.to_bytes();
    // Only the first 64 bits are kept. For example, 2001:db8:0:0:1:2:3:4 becomes "2001:db8::/64".
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return asio::ip::address_v6(bytes).to_string() + "/64";
}

}  // namespace corvane::accounts
