#include "server/cluster/node_messages.h"

#include "server/core/crypto.h"
#include "server/core/json.h"

namespace corvane::cluster {

NodeMessages::NodeMessages(std::string clusterKey, std::string nodeId)
    : clusterKey_(std::move(clusterKey)), nodeId_(std::move(nodeId)), run_(hexEncode(randomBytes(8))) {}

std::string NodeMessages::mac(const NodeMessage& message, std::string_view node, std::string_view run,
                              uint64_t sequence, int64_t timeMs) const {
    // Every part with its length first, so no two different messages sign
    // alike.
    std::string data;
    const auto add = [&data](std::string_view part) {
        data += std::to_string(part.size());
        data += ':';
        data += part;
        data += '\n';
    };
    if (const auto* frame = std::get_if<NodeFrame>(&message)) {
        add("frame");
        add(frame->to);
        add(frame->frame);
    } else {
        add("kick");
        add(std::get<NodeKick>(message).id);
    }
    add(node);
    add(run);
    add(std::to_string(sequence));
    add(std::to_string(timeMs));
    return base64UrlEncode(hmacSha256(clusterKey_, data));
}

std::string NodeMessages::seal(const NodeMessage& message, int64_t nowMs) {
    const uint64_t sequence = nextSequence_++;
    Json sealed = {{"node", nodeId_}, {"run", run_}, {"seq", sequence}, {"ts", nowMs},
                   {"mac", mac(message, nodeId_, run_, sequence, nowMs)}};
    if (const auto* frame = std::get_if<NodeFrame>(&message)) {
        sealed["to"] = frame->to;
        sealed["frame"] = frame->frame;
    } else {
        sealed["kick"] = std::get<NodeKick>(message).id;
    }
    // Frames come checked from clients; should one hold invalid UTF-8 all
    // the same, it is replaced, so the seal breaks and the message is
    // dropped instead of the publishing thread throwing.
    return sealed.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<NodeMessage> NodeMessages::open(std::string_view payload, int64_t nowMs, std::string& why) {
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
    if (!constantTimeEqual(mac(message, *node, *run, seq, timeMs), *seal)) {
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

bool NodeMessages::acceptSequence(const std::string& node, const std::string& run, uint64_t sequence, int64_t nowMs,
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
