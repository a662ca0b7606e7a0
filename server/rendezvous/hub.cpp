/*
 * Maps client IDs to weak references to their live connections, split over a fixed array of shards
 * picked by hashing the ID, each with its own mutex. attach, detach and find lock only the ID's
 * shard. ids visits every shard, locking one at a time, so its result is not one snapshot across
 * all shards.
 */
#include "server/rendezvous/hub.h"

#include <functional>

namespace corvane::rendezvous {

Hub::Shard& Hub::shardFor(const std::string& id) const {
    // The same ID always hashes to the same shard, so every call for one ID takes the same mutex;
    // with 16 shards, a hash of 35 picks shard 3.
    return shards_[std::hash<std::string>{}(id) % shards_.size()];
}

std::shared_ptr<Peer> Hub::attach(const std::string& id, const std::shared_ptr<Peer>& peer) {
    Shard& shard = shardFor(id);
    std::lock_guard lock(shard.mutex);
    auto& slot = shard.peers[id];
    // lock() yields null for a holder already destroyed, so an expired slot reports no previous
    // holder.
    std::shared_ptr<Peer> previous = slot.lock();
    slot = peer;
    return previous;
}

bool Hub::detach(const std::string& id, const Peer* peer) {
    Shard& shard = shardFor(id);
    std::lock_guard lock(shard.mutex);
    const auto it = shard.peers.find(id);
    if (it == shard.peers.end()) {
        return false;
    }
    const auto current = it->second.lock();
    // An expired slot is removed too: its connection is gone.
    if (current && current.get() != peer) {
        return false;
    }
    shard.peers.erase(it);
    // False when the slot had expired: the entry is removed, but no live peer held the ID.
    return current != nullptr;
}

std::shared_ptr<Peer> Hub::find(const std::string& id) const {
    Shard& shard = shardFor(id);
    std::lock_guard lock(shard.mutex);
    const auto it = shard.peers.find(id);
    return it == shard.peers.end() ? nullptr : it->second.lock();
}

}  // namespace corvane::rendezvous

namespace corvane::rendezvous {

std::vector<std::string> Hub::ids() const {
    std::vector<std::string> out;
    for (const Shard& shard : shards_) {
        std::lock_guard lock(shard.mutex);
        for (const auto& [id, peer] : shard.peers) {
            // Entries whose connection is gone but was never detached are skipped rather than
            // reported.
            if (!peer.expired()) {
                out.push_back(id);
            }
        }
    }
    return out;
}

}  // namespace corvane::rendezvous
