#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "server/cluster/node_messages.h"

namespace corvane::cluster {

// Seals the messages this node publishes. Each run of the node gets a random
// name and numbers its messages from 1; sealing happens on the one thread
// that publishes, in the order of publishing, so the numbers reach every
// subscriber in order. Not safe to call from several threads.
class NodeSealer {
public:
    NodeSealer(std::string_view clusterKey, std::string nodeId);

    std::string seal(const NodeMessage& message, int64_t nowMs);

private:
    KeyedHmacSha256 clusterKey_;
    const std::string nodeId_;
    const std::string run_;
    uint64_t nextSequence_ = 1;
};

}  // namespace corvane::cluster
