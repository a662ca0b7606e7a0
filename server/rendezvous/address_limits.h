#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "server/accounts/throttle.h"
#include "server/core/config.h"

namespace corvane::rendezvous {

// What all connections from one client address (its throttling key: IPv6 by
// /64) may use of the rendezvous service together: open connections, new
// client IDs and presence lookups. Thread-safe.
class AddressLimits {
public:
    explicit AddressLimits(const Limits& limits);

    // One open connection of an address, counted while it lives.
    class Lease {
    public:
        Lease(AddressLimits& owner, std::string key) : owner_(&owner), key_(std::move(key)) {}
        Lease(Lease&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)), key_(std::move(other.key_)) {}
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        const std::string& key() const { return key_; }

    private:
        AddressLimits* owner_;
        std::string key_;
    };

    // nullopt when the address has its limit of open connections.
    std::optional<Lease> openConnection(const std::string& key);
    // Counts one new client ID; false (nothing counted) at the hourly limit.
    bool mayIssueId(const std::string& key, int64_t now);
    // Counts `ids` presence lookups; false (nothing counted) past the limit.
    bool mayLookUp(const std::string& key, int64_t now, size_t ids);

private:
    void close(const std::string& key);

    const int connectionsPerAddress_;
    std::mutex mutex_;
    std::unordered_map<std::string, int> open_;
    accounts::Throttle issued_;
    accounts::Throttle lookups_;
};

}  // namespace corvane::rendezvous
