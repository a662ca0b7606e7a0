/*
 * Checks a message from another node in a fixed order: scan the JSON members, require the signed
 * fields, pick the message kind, recompute and compare the seal, check its time against this
 * node's clock, then check the run's sequence. Only a message that passes the seal and the time
 * reaches runs_, so unsigned text cannot grow the table. runs_ keeps the last sequence and time
 * heard for each node and run pair.
 */
#include "server/cluster/node_opener.h"

#include <charconv>

#include "server/core/crypto.h"
#include "server/core/json_scan.h"

namespace corvane::cluster {

NodeOpener::NodeOpener(std::string_view clusterKey) : clusterKey_(clusterKey) {}

namespace {

std::optional<std::string> stringMember(const JsonMembers& members, std::string_view name) {
    const JsonMember* m = findMember(members, name);
    if (!m || m->kind != JsonMember::Kind::String) {
        return std::nullopt;
    }
    // The raw value still carries its quotes, which are cut off before the escapes are decoded.
    return decodeJsonString(m->value.substr(1, m->value.size() - 2));
}

// An integer member written as one (no fraction or exponent) that fits T.
template <class T>
std::optional<T> integerMember(const JsonMembers& members, std::string_view name) {
    const JsonMember* m = findMember(members, name);
    if (!m || m->kind != JsonMember::Kind::Number) {
        return std::nullopt;
    }
    T value{};
    const char* end = m->value.data() + m->value.size();
    const auto [at, error] = std::from_chars(m->value.data(), end, value);
    // from_chars must use the whole text: "12.5" stops at the dot and "1e3" at the e, so both are
    // refused, as is a value outside T's range.
    return error == std::errc() && at == end ? std::optional<T>(value) : std::nullopt;
}

}  // namespace

std::optional<NodeMessage> NodeOpener::open(std::string_view payload, int64_t nowMs, std::string& why) {
    // One pass over the text, no document built: every message a node
    // receives goes through here.
    JsonMembers members;
    if (!scanJsonObject(payload, members)) {
        why = "not a JSON object";
        return std::nullopt;
    }
    const auto node = stringMember(members, "node");
    const auto run = stringMember(members, "run");
    const auto seal = stringMember(members, "mac");
    const auto seq = integerMember<uint64_t>(members, "seq");
    const auto timeMs = integerMember<int64_t>(members, "ts");
    if (!node || !run || !seal || !seq || !timeMs) {
        why = "unsigned";
        return std::nullopt;
    }
    NodeMessage message;
    // A kick wins when both kinds of member are present; the kind is part of what the seal covers,
    // so a message read as the other kind fails the check below.
    if (auto kick = stringMember(members, "kick")) {
        message = NodeKick{std::move(*kick)};
    } else if (auto to = stringMember(members, "to"), frame = stringMember(members, "frame"); to && frame) {
        message = NodeFrame{std::move(*to), std::move(*frame)};
    } else {
        why = "neither a frame nor a kick";
        return std::nullopt;
    }
    const std::string expected = nodeMessageMac(clusterKey_, message, *node, *run, *seq, *timeMs);
    if (expected.empty() || !constantTimeEqual(expected, *seal)) {
        why = "bad signature";
        return std::nullopt;
    }
    // Subtraction in the unsigned domain: any time the partner chose stays
    // defined.
    const uint64_t distance = *timeMs > nowMs ? static_cast<uint64_t>(*timeMs) - static_cast<uint64_t>(nowMs)
                                              : static_cast<uint64_t>(nowMs) - static_cast<uint64_t>(*timeMs);
    // With a tolerance of 120000 ms, a message stamped 130000 ms ahead gives a distance of 130000
    // and is refused as "130 s off".
    if (distance > static_cast<uint64_t>(kClockToleranceMs)) {
        why = "its time is " + std::to_string(distance / 1000) + " s off this node's clock";
        return std::nullopt;
    }
    if (!acceptSequence(*node, *run, *seq, nowMs, why)) {
        return std::nullopt;
    }
    return message;
}

bool NodeOpener::acceptSequence(const std::string& node, const std::string& run, uint64_t sequence, int64_t nowMs,
                                  std::string& why) {
    const std::string key = node + '\n' + run;
    auto it = runs_.find(key);
    if (it == runs_.end()) {
        // A full table first drops runs silent for longer than kForgetAfterMs; a new run is
        // refused only when none can go.
        if (runs_.size() >= kMaxRunsRemembered) {
            std::erase_if(runs_, [nowMs](const auto& entry) { return nowMs - entry.second.lastHeardMs > kForgetAfterMs; });
        }
        if (runs_.size() >= kMaxRunsRemembered) {
            why = "too many node runs at once";
            return false;
        }
        it = runs_.emplace(key, Run{}).first;
    }
    // A new entry holds 0 and the sealer numbers from 1, so a run's first message passes; an equal
    // or lower number is a replay.
    if (sequence <= it->second.lastSequence) {
        why = "replayed";
        return false;
    }
    // Only accepted messages move the run forward and refresh the time that the eviction above
    // reads.
    it->second = Run{sequence, nowMs};
    return true;
}

}  // namespace corvane::cluster
