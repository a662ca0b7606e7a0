#include "server/cluster/node_opener.h"

#include "server/core/crypto.h"
#include "server/core/json.h"

namespace corvane::cluster {

NodeOpener::NodeOpener(std::string_view clusterKey) : clusterKey_(clusterKey) {}

std::optional<NodeMessage> NodeOpener::open(std::string_view payload, int64_t nowMs, std::string& why) {
    const auto json = parseJsonObject(payload);
    const auto text = [&json](const char* key) -> const std::string* {
        const auto it = json->find(key);
        return it != json->end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
    };
    const auto number = [&json](const char* key) -> const Json* {
        const auto it = json->find(key);
        return it != json->end() && it->is_number_integer() ? &*it : nullptr;
    };
    if (!json) {
        why = "not a JSON object";
        return std::nullopt;
    }
    const std::string* node = text("node");
    const std::string* run = text("run");
    const std::string* seal = text("mac");
    const Json* sequence = number("seq");
    const Json* time = number("ts");
    if (!node || !run || !seal || !sequence || !time || !sequence->is_number_unsigned()) {
        why = "unsigned";
        return std::nullopt;
    }
    NodeMessage message;
    if (const std::string* kick = text("kick")) {
        message = NodeKick{*kick};
    } else if (const std::string* to = text("to"), *frame = text("frame"); to && frame) {
        message = NodeFrame{*to, *frame};
    } else {
        why = "neither a frame nor a kick";
        return std::nullopt;
    }
    const uint64_t seq = sequence->get<uint64_t>();
    const int64_t timeMs = time->get<int64_t>();
    const std::string expected = nodeMessageMac(clusterKey_, message, *node, *run, seq, timeMs);
    if (expected.empty() || !constantTimeEqual(expected, *seal)) {
        why = "bad signature";
        return std::nullopt;
    }
    // Subtraction in the unsigned domain: any time the partner chose stays
    // defined.
    const uint64_t distance = timeMs > nowMs ? static_cast<uint64_t>(timeMs) - static_cast<uint64_t>(nowMs)
                                             : static_cast<uint64_t>(nowMs) - static_cast<uint64_t>(timeMs);
    if (distance > static_cast<uint64_t>(kClockToleranceMs)) {
        why = "its time is " + std::to_string(distance / 1000) + " s off this node's clock";
        return std::nullopt;
    }
    if (!acceptSequence(*node, *run, seq, nowMs, why)) {
        return std::nullopt;
    }
    return message;
}

bool NodeOpener::acceptSequence(const std::string& node, const std::string& run, uint64_t sequence, int64_t nowMs,
                                  std::string& why) {
    const std::string key = node + '\n' + run;
    auto it = runs_.find(key);
    if (it == runs_.end()) {
        if (runs_.size() >= kMaxRunsRemembered) {
            std::erase_if(runs_, [nowMs](const auto& entry) { return nowMs - entry.second.lastHeardMs > kForgetAfterMs; });
        }
        if (runs_.size() >= kMaxRunsRemembered) {
            why = "too many node runs at once";
            return false;
        }
        it = runs_.emplace(key, Run{}).first;
    }
    if (sequence <= it->second.lastSequence) {
        why = "replayed";
        return false;
    }
    it->second = Run{sequence, nowMs};
    return true;
}

}  // namespace corvane::cluster
