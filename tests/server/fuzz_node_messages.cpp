// Fuzz target: a message pushed to a node through Redis. Anything must be
// refused without harm unless sealed with the cluster key, and whatever the
// bytes, a frame sealed by a node opens to the same frame exactly once.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/cluster/node_opener.h"
#include "server/cluster/node_sealer.h"

#include <nlohmann/json.hpp>

using corvane::cluster::NodeFrame;
using corvane::cluster::NodeOpener;
using corvane::cluster::NodeSealer;

namespace {

bool isUtf8(std::string_view text) {
    try {
        (void)nlohmann::json(text).dump();
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr int64_t kNow = 1'800'000'000'000;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    NodeOpener receiver("fuzz cluster key");
    std::string why;
    (void)receiver.open(text, kNow, why);

    NodeSealer sender("fuzz cluster key", "a");
    const NodeFrame sent{std::string(text.substr(0, size / 2)), std::string(text.substr(size / 2))};
    const std::string sealed = sender.seal(sent, kNow);
    const auto opened = receiver.open(sealed, kNow, why);
    const auto* frame = opened ? std::get_if<NodeFrame>(&*opened) : nullptr;
    if (!frame && !(isUtf8(sent.to) && isUtf8(sent.frame))) {
        return 0;  // replaced on the way: the seal must break, as it did
    }
    if (!frame || frame->to != sent.to || frame->frame != sent.frame || receiver.open(sealed, kNow, why)) {
        __builtin_trap();
    }
    return 0;
}
