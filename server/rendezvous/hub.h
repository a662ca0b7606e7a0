#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/rendezvous/peer.h"

namespace corvane::rendezvous {

// This node's table of registered connections by client ID. Holds weak
// references; callers get a strong one and send outside the lock.
class Hub {
public:
    // Makes `peer` the holder of `id` and returns the previous holder, if any.
    std::shared_ptr<Peer> attach(const std::string& id, const std::shared_ptr<Peer>& peer);
    // Removes `id` only while `peer` still holds it; true when it did.
    bool detach(const std::string& id, const Peer* peer);
    std::shared_ptr<Peer> find(const std::string& id) const;
    // Every ID registered here now.
    std::vector<std::string> ids() const;

private:
    struct Shard {
        mutable std::mutex mutex;
        std::unordered_map<std::string, std::weak_ptr<Peer>> peers;
    };
    Shard& shardFor(const std::string& id) const;

    // Sharded so that registrations on different threads rarely wait.
    mutable std::array<Shard, 16> shards_;
};

}  // namespace corvane::rendezvous
