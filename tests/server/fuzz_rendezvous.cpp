// Fuzz target: one rendezvous text frame through the parser and, when it is
// accepted, the server's reply builders.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "server/rendezvous/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvane::rendezvous;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ClientMessage message = parseClientMessage(text);
    if (const auto* relay = std::get_if<RelayMessage>(&message)) {
        (void)relayedText(*relay, "123456789");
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
