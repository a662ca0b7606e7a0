#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvane {

using Json = nlohmann::json;

// Parses text that must hold one JSON object; nullopt for anything else
// (invalid text, another JSON kind, nesting deeper than the limit).
std::optional<Json> parseJsonObject(std::string_view text);

}  // namespace corvane
