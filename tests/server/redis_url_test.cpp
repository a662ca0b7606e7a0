// The Redis addresses nodes are given.
#include <gtest/gtest.h>

#include "server/cluster/redis_url.h"

namespace corvane::cluster {
namespace {

TEST(RedisUrlTest, Table) {
    struct Case {
        std::string url;
        bool valid;
        RedisAddress expected;
    };
    const std::vector<Case> cases = {
        {"redis://10.0.0.5:6380", true, {"10.0.0.5", 6380, "", "", false, ""}},
        {"redis://10.0.0.5", true, {"10.0.0.5", 6379, "", "", false, ""}},
        {"redis://", true, {"127.0.0.1", 6379, "", "", false, ""}},
        {"rediss://:s3cret@redis.internal:6390/0", true, {"redis.internal", 6390, "", "s3cret", true, ""}},
        {"rediss://node:p@ss@redis.internal", true, {"redis.internal", 6379, "node", "p@ss", true, ""}},
        {"redis://secret@h:1", true, {"h", 1, "", "secret", false, ""}},
        {"redis://[::1]:6380", true, {"::1", 6380, "", "", false, ""}},
        {"redis://[::1]", true, {"::1", 6379, "", "", false, ""}},
        {"http://h:1", false, {}},
        {"redis://h:", false, {}},
        {"redis://h:0", false, {}},
        {"redis://h:65536", false, {}},
        {"redis://h:12ab", false, {}},
        {"redis://h:+80", false, {}},
        {"redis://[::1", false, {}},
        {"redis://[::1]x", false, {}},
    };
    for (const Case& c : cases) {
        const auto parsed = parseRedisUrl(c.url);
        // ASSERT stops the whole table at the first URL whose validity is wrong. Only host, port,
        // user, password and tls are compared; the sixth field of each expected address is never
        // checked.
        ASSERT_EQ(parsed.has_value(), c.valid) << c.url;
        if (parsed) {
            EXPECT_EQ(parsed->host, c.expected.host) << c.url;
            EXPECT_EQ(parsed->port, c.expected.port) << c.url;
            EXPECT_EQ(parsed->user, c.expected.user) << c.url;
            EXPECT_EQ(parsed->password, c.expected.password) << c.url;
            EXPECT_EQ(parsed->tls, c.expected.tls) << c.url;
        }
    }
}

}  // namespace
}  // namespace corvane::cluster
