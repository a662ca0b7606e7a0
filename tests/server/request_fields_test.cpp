// Bearer tokens and query values as the API reads them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "server/http/request_fields.h"

namespace corvane {
namespace {

// bearerToken matches the scheme word in any letter case and accepts a token of exactly 256
// characters. At 257 characters the result is nullopt. So is an empty token, a scheme word with no
// space after it, another scheme, or an empty header.
TEST(RequestFieldsTest, BearerToken) {
    const std::string longest(256, 'a');
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"Bearer abc", "abc"},
        {"bEaReR abc", "abc"},
        {"Bearer " + longest, longest},
        {"Bearer " + longest + "a", std::nullopt},
        {"Bearer ", std::nullopt},
        {"Bearer", std::nullopt},
        {"Basic abc", std::nullopt},
        {"", std::nullopt},
        {"Bearerabc", std::nullopt},
    };
    for (const auto& [header, token] : cases) {
        // Streaming the header into the failure message makes a failing case name its own input.
        EXPECT_EQ(bearerToken(header), token) << header;
    }
}

// %XX escapes decode in either hex case and '+' decodes as a space. A malformed escape such as
// "%zz%4" stays literal. The first "token" wins over later ones, "tokens" is not taken for
// "token", and a missing or valueless name gives "".
TEST(RequestFieldsTest, QueryValue) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"token=abc", "token", "abc"},
        {"a=1&token=x%2By+z&b=2", "token", "x+y z"},
        {"tokens=1&token=2", "token", "2"},
        {"token=first&token=second", "token", "first"},
        {"token=%zz%4", "token", "%zz%4"},
        {"token=%4a%4A", "token", "JJ"},
        {"token=%00", "token", std::string(1, '\0')},
        {"token=", "token", ""},
        {"token", "token", ""},
        {"&&", "token", ""},
        {"", "token", ""},
    };
    for (const auto& [query, name, value] : cases) {
        EXPECT_EQ(queryValue(query, name), value) << query;
    }
}

}  // namespace
}  // namespace corvane
