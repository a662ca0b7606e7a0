/*
 * Counts what one address key may use: open connections in a mutex-guarded map of counts, released
 * by each Lease's destructor, and new IDs and presence lookups through two throttles.
 */
#include "server/rendezvous/address_limits.h"

namespace corvane::rendezvous {

namespace {

// The application asks for its whole address book every 6 seconds.
constexpr int64_t kPresenceWindowSeconds = 6;

}  // namespace

// IDs are counted over a 3600-second window and lookups over a 6-second one.
AddressLimits::AddressLimits(const Limits& limits)
    : connectionsPerAddress_(limits.websocketsPerIp),
      issued_(limits.idsPerIpPerHour, 3600),
      lookups_(limits.presenceIdsPerIp, kPresenceWindowSeconds) {}

// A moved-from lease has a null owner, so each opened connection is closed exactly once.
AddressLimits::Lease::~Lease() {
    if (owner_) {
        owner_->close(key_);
    }
}

std::optional<AddressLimits::Lease> AddressLimits::openConnection(const std::string& key) {
    std::lock_guard lock(mutex_);
    // operator[] inserts a zero count for a new key. If the limit refuses even that key, the entry
    // is erased again, so refusals leave no empty entries behind.
    int& open = open_[key];
    if (open >= connectionsPerAddress_) {
        if (open == 0) {
            open_.erase(key);
        }
        return std::nullopt;
    }
    ++open;
    return Lease(*this, key);
}

void AddressLimits::close(const std::string& key) {
    std::lock_guard lock(mutex_);
    const auto it = open_.find(key);
    // The entry is erased once its count reaches zero, so the map holds only addresses with open
    // connections.
    if (it != open_.end() && --it->second <= 0) {
        open_.erase(it);
    }
}

bool AddressLimits::mayIssueId(const std::string& key, int64_t now) { return issued_.reserve(key, now); }

bool AddressLimits::mayLookUp(const std::string& key, int64_t now, size_t ids) {
    return lookups_.reserve(key, now, static_cast<int>(ids));
}

}  // namespace corvane::rendezvous
