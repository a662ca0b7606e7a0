// Fuzz target: one rendezvous text frame through the parser and, when it is
// accepted, the server's reply builders.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "server/core/json_scan.h"
#include "server/rendezvous/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvane;
    using namespace corvane::rendezvous;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The one-pass check accepts exactly what the JSON parser accepts.
    JsonMembers members;
    const auto parsed = parseJsonObject(text);
    if (scanJsonObject(text, members) != parsed.has_value()) {
        __builtin_trap();
    }
    const ClientMessage message = parseClientMessage(text);
    if (const auto* relay = std::get_if<RelayMessage>(&message)) {
        // The relayed text is JSON with the payload unchanged.
        const auto relayed = parseJsonObject(relayedText(*relay, "123456789"));
        if (!relayed || (relay->data && (*relayed)["data"] != (*parsed)["data"])) {
            __builtin_trap();
        }
        (void)peerOfflineText(relay->to);
    } else if (const auto* presence = std::get_if<PresenceMessage>(&message)) {
        if (presence->ids.size() > kMaxPresenceIds) {
            __builtin_trap();
        }
        (void)presenceText(presence->ids);
    } else if (const auto* reg = std::get_if<RegisterMessage>(&message)) {
        (void)registeredText(reg->id.value_or("1"), reg->key);
    }
    return 0;
}
