// Values read from a request's header lines and query string.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The token of an "Authorization: Bearer <token>" header (scheme in any
// case); nullopt for another scheme, an empty or an overlong token.
std::optional<std::string> bearerToken(std::string_view header);

// The decoded value of `name` in a query string ("a=1&token=x%2By"), with
// '+' as a space; empty when absent. A '%' not followed by two hex digits
// stands for itself.
std::string queryValue(std::string_view query, std::string_view name);

}  // namespace corvane
