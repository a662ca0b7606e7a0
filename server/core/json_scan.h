#pragma once

#include <boost/container/small_vector.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// One member of a JSON object's top level, as it stands in the text.
struct JsonMember {
    enum class Kind { String, Number, Object, Array, True, False, Null };
    std::string_view key;    // between the quotes, escapes not yet resolved
    std::string_view value;  // the value's JSON text (a string with its quotes)
    Kind kind;
};
using JsonMembers = boost::container::small_vector<JsonMember, 8>;

// Checks in one pass, without building values, that `text` is one JSON
// object (the grammar, UTF-8 in strings, nesting no deeper than
// parseJsonObject allows: they accept the same texts) and lists its top-level
// members in their order. False for anything else.
bool scanJsonObject(std::string_view text, JsonMembers& members);

// The last member named `name` (the one a JSON parser keeps), or null.
const JsonMember* findMember(const JsonMembers& members, std::string_view name);

// The text of a string value or key (without its quotes) with escapes
// resolved; nullopt when it is not valid.
std::optional<std::string> decodeJsonString(std::string_view escaped);

// `text` as a JSON string literal, quotes included.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace corvane
