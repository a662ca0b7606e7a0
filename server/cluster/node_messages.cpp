/*
 * Builds the text both sides sign for a node message: its kind and fields, then the sending node,
 * run, sequence and time, each part length-prefixed; it is signed with the cluster key and
 * base64url-encoded, and a failed signature stays empty.
 */
#include "server/cluster/node_messages.h"

#include "server/core/crypto.h"

namespace corvane::cluster {

std::string nodeMessageMac(KeyedHmacSha256& clusterKey, const NodeMessage& message, std::string_view node,
                           std::string_view run, uint64_t sequence, int64_t timeMs) {
    // Every part with its length first, so no two different messages sign
    // alike.
    std::string data;
    const auto add = [&data](std::string_view part) {
        // For example, the part "kick" becomes "4:kick\n".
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
    const std::string mac = clusterKey.sign(data);
    return mac.empty() ? std::string() : base64UrlEncode(mac);
}

}  // namespace corvane::cluster
