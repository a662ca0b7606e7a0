/*
 * Turns client text frames into typed messages and builds the server's outgoing JSON.
 * parseClientMessage first scans the top-level members; register and presence are then parsed in
 * full into a Json value, while the four relay types are built from the scanned members, keeping
 * "data" as raw text. Anything malformed or unknown becomes std::monostate, which the caller
 * ignores. The library writes the registered, peer-offline and presence replies; the relayed form
 * is written by hand.
 */
#include "server/rendezvous/protocol.h"

#include <unordered_set>

#include "server/core/json_scan.h"

namespace corvane::rendezvous {

namespace {

std::optional<std::string> optionalString(const Json& object, const char* key) {
    const auto it = object.find(key);
    // A missing key and a non-string value both give nullopt.
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

// Any non-empty string of up to 64 bytes passes; its characters are not checked.
bool validId(const std::string& id) { return !id.empty() && id.size() <= kMaxIdLength; }

ClientMessage parseRegister(const Json& object) {
    RegisterMessage m;
    // A wrong-typed "id" or "key" counts as absent: the client gets a new ID.
    m.id = optionalString(object, "id");
    m.key = optionalString(object, "key");
    if (m.id && !validId(*m.id)) {
        // An empty or oversized id is dropped, so registration goes on as if none was sent.
        m.id.reset();
    }
    return m;
}

// Relays are most of the traffic: they are checked in one pass and their
// "data" goes on as received, never built into values and written again.
ClientMessage parseRelay(const JsonMembers& members, const std::string& type) {
    RelayMessage m;
    m.type = type;
    const JsonMember* to = findMember(members, "to");
    std::optional<std::string> id;
    if (to && to->kind == JsonMember::Kind::String) {
        // The scanned value includes its quotes; one character off each end leaves the escaped
        // contents, and a nullopt from decoding rejects the message below.
        id = decodeJsonString(to->value.substr(1, to->value.size() - 2));
    }
    if (!id || !validId(*id)) {
        return std::monostate{};
    }
    m.to = std::move(*id);
    if (const JsonMember* data = findMember(members, "data")) {
        // A "data" that is not an object rejects the message; an absent one is allowed except for
        // "signal".
        if (data->kind != JsonMember::Kind::Object) {
            return std::monostate{};
        }
        m.data = std::string(data->value);
    }
    if (type == "signal" && !m.data) {
        return std::monostate{};
    }
    if (type == "connect-response") {
        const JsonMember* accepted = findMember(members, "accepted");
        if (!accepted || (accepted->kind != JsonMember::Kind::True && accepted->kind != JsonMember::Kind::False)) {
            return std::monostate{};
        }
        // accepted is set only for "connect-response", so relayedText writes it only for that
        // type.
        m.accepted = accepted->kind == JsonMember::Kind::True;
    }
    if (type == "bye") {
        // Any "data" a "bye" carried is removed, so it is never forwarded.
        m.data.reset();  // "bye" carries nothing but the peer
    }
    return m;
}

ClientMessage parsePresence(const Json& object) {
    const auto it = object.find("ids");
    if (it == object.end() || !it->is_array()) {
        return std::monostate{};
    }
    PresenceMessage m;
    std::unordered_set<std::string> seen;
    for (const Json& element : *it) {
        // Stops after 1000 kept IDs; invalid entries and duplicates are skipped and not counted,
        // so ["7","7",5] yields just ["7"].
        if (m.ids.size() == kMaxPresenceIds) {
            break;
        }
        if (element.is_string()) {
            std::string id = element.get<std::string>();
            if (validId(id) && seen.insert(id).second) {
                m.ids.push_back(std::move(id));
            }
        }
    }
    return m;
}

}  // namespace

ClientMessage parseClientMessage(std::string_view text) {
    JsonMembers members;
    // The scan must succeed even for register and presence, which are parsed a second time below.
    if (!scanJsonObject(text, members)) {
        return std::monostate{};
    }
    const JsonMember* typeMember = findMember(members, "type");
    if (!typeMember || typeMember->kind != JsonMember::Kind::String) {
        return std::monostate{};
    }
    // Same unquoting as for "to": the value minus its first and last character, decoded.
    const auto type = decodeJsonString(typeMember->value.substr(1, typeMember->value.size() - 2));
    if (!type) {
        return std::monostate{};
    }
    if (*type == "register" || *type == "presence") {
        const auto object = parseJsonObject(text);
        if (!object) {
            return std::monostate{};
        }
        return *type == "register" ? parseRegister(*object) : parsePresence(*object);
    }
    if (*type == "connect-request" || *type == "connect-response" || *type == "signal" || *type == "bye") {
        return parseRelay(members, *type);
    }
    return std::monostate{};
}

std::string registeredText(const std::string& id, const std::optional<std::string>& key) {
    Json out = {{"type", "registered"}, {"id", id}};
    if (key) {
        // key is present only for a newly issued ID, so a recognised device is never sent its key
        // again.
        out["key"] = *key;
    }
    return out.dump();
}

std::string relayedText(const RelayMessage& message, const std::string& from) {
    // Keys in the order a JSON library writes them, sorted.
    std::string out;
    // 64 bytes covers the fixed keys and punctuation; the rest is the sender ID and the raw data.
    out.reserve(64 + from.size() + (message.data ? message.data->size() : 0));
    out.push_back('{');
    if (message.accepted) {
        // Members come in sorted order: accepted, data, from, type; "to" is not written.
        out.append(*message.accepted ? R"("accepted":true,)" : R"("accepted":false,)");
    }
    if (message.data) {
        out.append(R"("data":)");
        // Copied byte for byte as scanned, already checked to be an object.
        out.append(*message.data);
        out.push_back(',');
    }
    out.append(R"("from":)");
    appendJsonString(out, from);
    out.append(R"(,"type":)");
    appendJsonString(out, message.type);
    out.push_back('}');
    return out;
}

std::string peerOfflineText(const std::string& id) {
    // error_handler_t::replace makes dump substitute invalid UTF-8 instead of throwing, since the
    // id came from client text.
    return Json{{"type", "peer-offline"}, {"id", id}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string registerRefusedText() { return R"({"type":"error","error":"throttled"})"; }

std::string presenceText(const std::vector<std::string>& online) {
    return Json{{"type", "presence"}, {"online", online}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace corvane::rendezvous
