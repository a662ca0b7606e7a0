#include "server/cluster/node_sealer.h"

#include "server/core/crypto.h"
#include "server/core/json.h"

namespace corvane::cluster {

NodeSealer::NodeSealer(std::string_view clusterKey, std::string nodeId)
    : clusterKey_(clusterKey), nodeId_(std::move(nodeId)), run_(hexEncode(randomBytes(8))) {}

std::string NodeSealer::seal(const NodeMessage& message, int64_t nowMs) {
    const uint64_t sequence = nextSequence_++;
    Json sealed = {{"node", nodeId_}, {"run", run_}, {"seq", sequence}, {"ts", nowMs},
                   {"mac", nodeMessageMac(clusterKey_, message, nodeId_, run_, sequence, nowMs)}};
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

}  // namespace corvane::cluster
