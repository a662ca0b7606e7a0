#include "server/rendezvous/protocol.h"

#include <unordered_set>

namespace corvane::rendezvous {

namespace {

std::optional<std::string> optionalString(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

bool validId(const std::string& id) { return !id.empty() && id.size() <= kMaxIdLength; }

ClientMessage parseRegister(const Json& object) {
    RegisterMessage m;
    // A wrong-typed "id" or "key" counts as absent: the client gets a new ID.
    m.id = optionalString(object, "id");
    m.key = optionalString(object, "key");
    if (m.id && !validId(*m.id)) {
        m.id.reset();
    }
    return m;
}

ClientMessage parseRelay(const Json& object, const std::string& type) {
    RelayMessage m;
    m.type = type;
    const auto to = optionalString(object, "to");
    if (!to || !validId(*to)) {
        return std::monostate{};
    }
    m.to = *to;
    if (const auto it = object.find("data"); it != object.end()) {
        if (!it->is_object()) {
            return std::monostate{};
        }
        m.data = *it;
    }
    if (type == "signal" && !m.data) {
        return std::monostate{};
    }
    if (type == "connect-response") {
        const auto it = object.find("accepted");
        if (it == object.end() || !it->is_boolean()) {
            return std::monostate{};
        }
        m.accepted = it->get<bool>();
    }
    if (type == "bye") {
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
    const auto object = parseJsonObject(text);
    if (!object) {
        return std::monostate{};
    }
    const auto type = optionalString(*object, "type");
    if (!type) {
        return std::monostate{};
    }
    if (*type == "register") {
        return parseRegister(*object);
    }
    if (*type == "presence") {
        return parsePresence(*object);
    }
    if (*type == "connect-request" || *type == "connect-response" || *type == "signal" || *type == "bye") {
        return parseRelay(*object, *type);
    }
    return std::monostate{};
}

std::string registeredText(const std::string& id, const std::optional<std::string>& key) {
    Json out = {{"type", "registered"}, {"id", id}};
    if (key) {
        out["key"] = *key;
    }
    return out.dump();
}

std::string relayedText(const RelayMessage& message, const std::string& from) {
    Json out = {{"type", message.type}, {"from", from}};
    if (message.data) {
        out["data"] = *message.data;
    }
    if (message.accepted) {
        out["accepted"] = *message.accepted;
    }
    // Invalid UTF-8 inside strings is replaced, never a reason to fail.
    return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string peerOfflineText(const std::string& id) {
    return Json{{"type", "peer-offline"}, {"id", id}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string registerRefusedText() { return R"({"type":"error","error":"throttled"})"; }

std::string presenceText(const std::vector<std::string>& online) {
    return Json{{"type", "presence"}, {"online", online}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace corvane::rendezvous
