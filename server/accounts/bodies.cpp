/*
 * Turns raw request bodies into typed structs. Each parser runs the text through parseJsonObject,
 * pulls fields by key with type checks and applies the header's size or value limits. It returns
 * nullopt on the first failure and never a partly filled result. Two local helpers share the field
 * lookup and the whitespace trimming. normalizeEmail and passwordLength work on strings that have
 * already been extracted and do no JSON work.
 */
#include "server/accounts/bodies.h"

#include <cmath>

#include "server/core/json.h"

namespace corvane::accounts {

namespace {

// A missing key and a key holding another JSON type both give nullopt, so a caller cannot tell the
// two apart.
std::optional<std::string> stringField(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::optional<Credentials> parseCredentials(std::string_view body) {
    const auto object = parseJsonObject(body);
    if (!object) {
        return std::nullopt;
    }
    auto email = stringField(*object, "email");
    auto password = stringField(*object, "password");
    if (!email || !password) {
        return std::nullopt;
    }
    // A "lang" of the wrong type is treated like an absent one and becomes "", whereas a bad email
    // or password rejects the whole body. The password is kept byte for byte, untrimmed.
    return Credentials{trim(*email), std::move(*password), stringField(*object, "lang").value_or("")};
}

std::optional<BookAdd> parseBookAdd(std::string_view body) {
    const auto object = parseJsonObject(body);
    if (!object) {
        return std::nullopt;
    }
    auto deviceId = stringField(*object, "deviceId");
    // The size counts bytes, so a 64-byte id passes and a 65-byte one fails. An empty id is
    // refused as well.
    if (!deviceId || deviceId->empty() || deviceId->size() > kMaxDeviceIdLength) {
        return std::nullopt;
    }
    std::string name;
    // An absent name and a JSON null both leave the name empty. Any other non-string type rejects
    // the body.
    if (const auto it = object->find("name"); it != object->end() && !it->is_null()) {
        if (!it->is_string()) {
            return std::nullopt;
        }
        name = it->get<std::string>();
    }
    // The check is on bytes, so a name of exactly kMaxNameBytes (256) bytes is accepted.
    if (name.size() > kMaxNameBytes) {
        return std::nullopt;
    }
    return BookAdd{std::move(*deviceId), std::move(name)};
}

std::optional<int64_t> parseBookDelete(std::string_view body) {
    const auto object = parseJsonObject(body);
    if (!object) {
        return std::nullopt;
    }
    const auto it = object->find("id");
    if (it == object->end() || !it->is_number()) {
        return std::nullopt;
    }
    if (it->is_number_integer()) {
        return it->get<int64_t>();
    }
    // The cast truncates toward zero, so 12.9 becomes 12 and -3.7 becomes -3. NaN and infinities
    // are refused first, and the 9.0e18 bound keeps the value inside int64_t's range of about
    // 9.22e18, so the conversion is defined.
    const double value = it->get<double>();
    if (!std::isfinite(value) || std::fabs(value) > 9.0e18) {
        return std::nullopt;
    }
    return static_cast<int64_t>(value);
}

std::optional<Feedback> parseFeedback(std::string_view body) {
    const auto object = parseJsonObject(body);
    if (!object) {
        return std::nullopt;
    }
    auto type = stringField(*object, "type");
    auto message = stringField(*object, "message");
    // The type must match "bug" or "idea" exactly, case included. A message of only whitespace
    // counts as empty, but the size limit applies to the untrimmed bytes and the untrimmed text is
    // what gets stored.
    if (!type || (*type != "bug" && *type != "idea") || !message || trim(*message).empty() ||
        message->size() > kMaxFeedbackBytes) {
        return std::nullopt;
    }
    return Feedback{std::move(*type), std::move(*message)};
}

std::optional<std::string> normalizeEmail(std::string_view email) {
    if (email.empty() || email.size() > 254) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(email.size());
    for (char c : email) {
        const auto u = static_cast<unsigned char>(c);
        // This rejects control bytes, space, DEL and the listed separators. Bytes at 0x80 and
        // above pass unchanged.
        if (u <= 0x20 || u == 0x7f || c == ',' || c == ';' || c == '<' || c == '>' || c == '"' || c == '\\') {
            return std::nullopt;
        }
        // Only ASCII letters are lower-cased. Higher bytes are copied as they are, so UTF-8
        // sequences stay intact.
        out.push_back(u < 0x80 ? static_cast<char>(std::tolower(u)) : c);
    }
    const auto at = out.find('@');
    // There must be exactly one '@' and it cannot come first. The local part is otherwise anything
    // that passed the byte filter.
    if (at == std::string::npos || at == 0 || out.find('@', at + 1) != std::string::npos) {
        return std::nullopt;
    }
    const std::string_view domain = std::string_view(out).substr(at + 1);
    const auto dot = domain.find('.');
    if (dot == std::string_view::npos || dot == 0 || domain.back() == '.' || domain.find("..") != std::string::npos) {
        return std::nullopt;
    }
    return out;
}

// For valid UTF-8 this gives the number of code points: "é1" (C3 A9 31) gives 2. Malformed
// sequences are not rejected but are counted by the same rule.
size_t passwordLength(std::string_view password) {
    size_t count = 0;
    for (char c : password) {
        // Continuation bytes 10xxxxxx do not start a character.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

}  // namespace corvane::accounts
