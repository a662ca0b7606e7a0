#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "server/core/json.h"

namespace corvane::rendezvous {

// At most this many IDs of one "presence" query are looked up.
inline constexpr size_t kMaxPresenceIds = 1000;
// Longest client ID accepted in any message (ours have 9 digits).
inline constexpr size_t kMaxIdLength = 64;

struct RegisterMessage {
    std::optional<std::string> id;
    std::optional<std::string> key;
};

// "connect-request", "connect-response", "signal" or "bye" for another client.
struct RelayMessage {
    std::string type;
    std::string to;
    std::optional<std::string> data;  // the "data" object's JSON text as received
    std::optional<bool> accepted;
};

struct PresenceMessage {
    std::vector<std::string> ids;  // unique, at most kMaxPresenceIds
};

// std::monostate: the text is ignored (not a JSON object, unknown "type",
// missing or wrong-typed keys).
using ClientMessage = std::variant<std::monostate, RegisterMessage, RelayMessage, PresenceMessage>;

ClientMessage parseClientMessage(std::string_view text);

std::string registeredText(const std::string& id, const std::optional<std::string>& key);
// The relayed form: the same type and payload, "to" replaced by "from".
std::string relayedText(const RelayMessage& message, const std::string& from);
std::string peerOfflineText(const std::string& id);
std::string presenceText(const std::vector<std::string>& online);
// Registration refused (too many new IDs from the client's address); the
// connection closes after it.
std::string registerRefusedText();

}  // namespace corvane::rendezvous
