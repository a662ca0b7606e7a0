#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

namespace corvane::cluster {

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

// Seals and opens the messages nodes publish to each other through Redis.
// Each carries an HMAC under the cluster key, the sending node's name, a
// random name of its current run, a sequence number and the time: whoever
// can publish on Redis without the key cannot speak as a node, and whoever
// replays a captured message is refused (its number was seen, or it is too
// old to judge). Sealing happens on the one thread that publishes, so each
// run's numbers reach a subscriber in order; opening happens on the one
// thread that listens. Neither is safe to call from several threads.
class NodeMessages {
public:
    // How far a message's time may lie from ours: covers clock drift
    // between the nodes; replays inside it are caught by the numbers.
    static constexpr int64_t kClockToleranceMs = 120'000;
    // A run not heard from for this long is forgotten: anything it sent is
    // then outside the tolerance.
    static constexpr int64_t kForgetAfterMs = 300'000;
    static constexpr size_t kMaxRunsRemembered = 4096;

    NodeMessages(std::string clusterKey, std::string nodeId);

    std::string seal(const NodeMessage& message, int64_t nowMs);
    // The message when it is sealed with our key, fresh and new; nullopt
    // otherwise, with `why` telling the reason for the log.
    std::optional<NodeMessage> open(std::string_view payload, int64_t nowMs, std::string& why);

private:
    struct Run {
        uint64_t lastSequence = 0;
        int64_t lastHeardMs = 0;
    };

    std::string mac(const NodeMessage& message, std::string_view node, std::string_view run, uint64_t sequence,
                    int64_t timeMs) const;
    bool acceptSequence(const std::string& node, const std::string& run, uint64_t sequence, int64_t nowMs,
                        std::string& why);

    const std::string clusterKey_;
    const std::string nodeId_;
    const std::string run_;
    uint64_t nextSequence_ = 1;
    std::unordered_map<std::string, Run> runs_;  // key: node '\n' run
};

}  // namespace corvane::cluster
