#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "server/cluster/node_messages.h"

namespace corvane::cluster {

// Checks and opens the messages other nodes publish to this one: the seal,
// the time, and each run's numbers, which must only grow. Opening happens on
// the one thread that listens; not safe to call from several threads.
class NodeOpener {
public:
    // How far a message's time may lie from ours: covers clock drift
    // between the nodes; replays inside it are caught by the numbers.
    static constexpr int64_t kClockToleranceMs = 120'000;
    // A run not heard from for this long is forgotten: anything it sent is
    // then outside the tolerance.
    static constexpr int64_t kForgetAfterMs = 300'000;
    static constexpr size_t kMaxRunsRemembered = 4096;

    explicit NodeOpener(std::string_view clusterKey);

    // The message when it is sealed with our key, fresh and new; nullopt
    // otherwise, with `why` telling the reason for the log.
    std::optional<NodeMessage> open(std::string_view payload, int64_t nowMs, std::string& why);

private:
    struct Run {
        uint64_t lastSequence = 0;
        int64_t lastHeardMs = 0;
    };

    bool acceptSequence(const std::string& node, const std::string& run, uint64_t sequence, int64_t nowMs,
                        std::string& why);

    KeyedHmacSha256 clusterKey_;
    std::unordered_map<std::string, Run> runs_;  // key: node '\n' run
};

}  // namespace corvane::cluster
