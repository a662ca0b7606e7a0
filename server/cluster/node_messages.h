#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "server/core/keyed_hmac.h"

namespace corvane::cluster {

// The messages nodes publish to each other through Redis. Each carries an
// HMAC under the cluster key, the sending node's name, a random name of its
// current run, a sequence number and the time: whoever can publish on Redis
// without the key cannot speak as a node, and whoever replays a captured
// message is refused (its number was seen, or it is too old to judge).
// NodeSealer writes them, NodeOpener checks and reads them.

// A rendezvous frame for a client held by the receiving node.
struct NodeFrame {
    std::string to;
    std::string frame;
};
// The client registered again on another node: drop its old connection.
struct NodeKick {
    std::string id;
};
using NodeMessage = std::variant<NodeFrame, NodeKick>;

// The seal over every part of a message, as both sides compute it under the
// cluster key; empty should the computation fail (never a valid seal).
std::string nodeMessageMac(KeyedHmacSha256& clusterKey, const NodeMessage& message, std::string_view node,
                           std::string_view run, uint64_t sequence, int64_t timeMs);

}  // namespace corvane::cluster
