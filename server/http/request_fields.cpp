/*
 * Reads the token from an Authorization header and the percent-decoded value of one query
 * parameter, working directly on string views.
 */
#include "server/http/request_fields.h"

#include <algorithm>
#include <cctype>

namespace corvane {

namespace {

// Longer than any token we issue; a bigger header is not ours.
constexpr size_t kMaxTokenLength = 256;

// Only called after isxdigit passed, so c is 0-9, a-f or A-F: 'B' gives 11.
int hexDigit(char c) {
    return c <= '9' ? c - '0' : (std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
}

}  // namespace

std::optional<std::string> bearerToken(std::string_view header) {
    constexpr std::string_view scheme = "bearer ";
    // Exactly "Bearer " (empty token) and tokens longer than 256 characters are both refused.
    if (header.size() <= scheme.size() || header.size() > scheme.size() + kMaxTokenLength) {
        return std::nullopt;
    }
    for (size_t i = 0; i < scheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(header[i])) != scheme[i]) {
            return std::nullopt;
        }
    }
    return std::string(header.substr(scheme.size()));
}

std::string queryValue(std::string_view query, std::string_view name) {
    size_t pos = 0;
    // Uses <= so a trailing empty part is also visited; the first matching part wins.
    while (pos <= query.size()) {
        const size_t end = std::min(query.find('&', pos), query.size());
        const std::string_view part(query.data() + pos, end - pos);
        // The name must be followed directly by '=', so "tokens=1" or a bare "token" does not
        // match "token".
        if (part.size() > name.size() && part.starts_with(name) && part[name.size()] == '=') {
            std::string out;
            for (size_t i = name.size() + 1; i < part.size(); ++i) {
                // "%2" at the end of a part has too few digits and stays literal. Example: "x%2By"
                // gives "x+y", because the decoded '+' is not turned into a space.
                if (part[i] == '%' && i + 2 < part.size() && std::isxdigit(static_cast<unsigned char>(part[i + 1])) &&
                    std::isxdigit(static_cast<unsigned char>(part[i + 2]))) {
                    out.push_back(static_cast<char>(hexDigit(part[i + 1]) * 16 + hexDigit(part[i + 2])));
                    i += 2;
                } else {
                    out.push_back(part[i] == '+' ? ' ' : part[i]);
                }
            }
            return out;
        }
        pos = end + 1;
    }
    return {};
}

}  // namespace corvane
