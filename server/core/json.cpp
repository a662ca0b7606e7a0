#include "server/core/json.h"

namespace corvane {

namespace {

// No message of ours nests deeper; deeper input is refused rather than kept.
constexpr int kMaxDepth = 32;

}  // namespace

std::optional<Json> parseJsonObject(std::string_view text) {
    bool tooDeep = false;
    auto limitDepth = [&](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth > kMaxDepth) {
            tooDeep = true;
        }
        return !tooDeep;
    };
    Json value = Json::parse(text.begin(), text.end(), limitDepth, /*allow_exceptions=*/false);
    if (tooDeep || value.is_discarded() || !value.is_object()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace corvane
