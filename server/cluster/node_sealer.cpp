#include "server/cluster/node_sealer.h"

#include "server/core/crypto.h"
#include "server/core/json_scan.h"

namespace corvane::cluster {

NodeSealer::NodeSealer(std::string_view clusterKey, std::string nodeId)
    : clusterKey_(clusterKey), nodeId_(std::move(nodeId)), run_(hexEncode(randomBytes(8))) {}

std::string NodeSealer::seal(const NodeMessage& message, int64_t nowMs) {
    const uint64_t sequence = nextSequence_++;
    const std::string mac = nodeMessageMac(clusterKey_, message, nodeId_, run_, sequence, nowMs);
    // Written directly rather than through a JSON document: one message per
    // relay between nodes. Frames come checked from clients; should one hold
    // invalid UTF-8 all the same, the receiving node refuses the text.
    std::string out;
    const auto* frame = std::get_if<NodeFrame>(&message);
    out.reserve(128 + nodeId_.size() + (frame ? frame->to.size() + frame->frame.size() * 5 / 4 : 16));
    out.append(R"({"node":)");
    appendJsonString(out, nodeId_);
    out.append(R"(,"run":)");
    appendJsonString(out, run_);
    out.append(R"(,"seq":)");
    out.append(std::to_string(sequence));
    out.append(R"(,"ts":)");
    out.append(std::to_string(nowMs));
    out.append(R"(,"mac":)");
    appendJsonString(out, mac);
    if (frame) {
        out.append(R"(,"to":)");
        appendJsonString(out, frame->to);
        out.append(R"(,"frame":)");
        appendJsonString(out, frame->frame);
    } else {
        out.append(R"(,"kick":)");
        appendJsonString(out, std::get<NodeKick>(message).id);
    }
    out.push_back('}');
    return out;
}

}  // namespace corvane::cluster
