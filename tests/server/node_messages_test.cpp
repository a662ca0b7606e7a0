// Sealing and opening of the messages cluster nodes send each other, and the
// Redis addresses nodes are given.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "server/cluster/node_messages.h"
#include "server/cluster/redis_stream.h"

namespace corvane::cluster {
namespace {

using Json = nlohmann::json;
constexpr int64_t kNow = 1'800'000'000'000;

bool opens(NodeMessages& receiver, const std::string& payload, int64_t now = kNow) {
    std::string why;
    return receiver.open(payload, now, why).has_value();
}

TEST(NodeMessagesTest, FramesAndKicksArriveOnceEach) {
    NodeMessages a("cluster key", "a");
    NodeMessages b("cluster key", "b");
    const std::string frame = a.seal(NodeFrame{"123456789", R"({"type":"signal"})"}, kNow);
    const std::string kick = a.seal(NodeKick{"987654321"}, kNow);
    std::string why;
    const auto opened = b.open(frame, kNow, why);
    ASSERT_TRUE(opened) << why;
    EXPECT_EQ(std::get<NodeFrame>(*opened).to, "123456789");
    EXPECT_EQ(std::get<NodeFrame>(*opened).frame, R"({"type":"signal"})");
    const auto kicked = b.open(kick, kNow, why);
    ASSERT_TRUE(kicked) << why;
    EXPECT_EQ(std::get<NodeKick>(*kicked).id, "987654321");

    EXPECT_FALSE(b.open(frame, kNow, why));
    EXPECT_EQ(why, "replayed");
    EXPECT_FALSE(opens(b, kick));
}

TEST(NodeMessagesTest, OlderNumbersOfARunAreRefusedButOtherRunsAreIndependent) {
    NodeMessages a("cluster key", "a");
    NodeMessages restartedA("cluster key", "a");
    NodeMessages b("cluster key", "b");
    const std::string first = a.seal(NodeKick{"1"}, kNow);
    const std::string second = a.seal(NodeKick{"2"}, kNow);
    EXPECT_TRUE(opens(b, second));
    EXPECT_FALSE(opens(b, first)) << "a message older than one already taken";
    // A node that starts again counts from 1 under a new run name.
    EXPECT_TRUE(opens(b, restartedA.seal(NodeKick{"3"}, kNow)));
}

TEST(NodeMessagesTest, AnyChangedPartBreaksTheSeal) {
    NodeMessages a("cluster key", "a");
    const Json sealed = Json::parse(a.seal(NodeFrame{"123456789", R"({"type":"signal"})"}, kNow));
    const std::vector<std::pair<std::string, Json>> changes = {
        {"to", "111111111"}, {"frame", R"({"type":"connect-request"})"}, {"node", "c"},
        {"run", "0000000000000000"}, {"seq", 2}, {"ts", kNow + 1}, {"mac", "AAAA"}};
    for (const auto& [field, value] : changes) {
        NodeMessages b("cluster key", "b");
        Json changed = sealed;
        changed[field] = value;
        std::string why;
        EXPECT_FALSE(b.open(changed.dump(), kNow, why)) << field;
        EXPECT_EQ(why, "bad signature") << field;
    }
    NodeMessages stranger("another key", "b");
    EXPECT_FALSE(opens(stranger, sealed.dump())) << "sealed with another cluster key";
}

TEST(NodeMessagesTest, TimesBeyondTheToleranceAreRefused) {
    const int64_t tolerance = NodeMessages::kClockToleranceMs;
    const std::vector<std::pair<int64_t, bool>> cases = {
        {kNow, true}, {kNow - tolerance, true}, {kNow + tolerance, true}, {kNow - tolerance - 1, false},
        {kNow + tolerance + 1, false}, {0, false}, {INT64_MIN, false}, {INT64_MAX, false}};
    for (const auto& [sealedAt, accepted] : cases) {
        NodeMessages a("cluster key", "a");
        NodeMessages b("cluster key", "b");
        EXPECT_EQ(opens(b, a.seal(NodeKick{"1"}, sealedAt)), accepted) << sealedAt;
    }
}

TEST(NodeMessagesTest, MalformedPayloadsAreRefusedWithAReason) {
    NodeMessages b("cluster key", "b");
    for (const std::string payload :
         {"", "[]", "{", R"({"to":"1","frame":"x","mac":"AAAA"})", R"({"kick":"1"})",
          R"({"node":"a","run":"r","seq":-1,"ts":1,"mac":"m","kick":"1"})",
          R"({"node":"a","run":"r","seq":1,"ts":"1","mac":"m","kick":"1"})",
          R"({"node":"a","run":"r","seq":1,"ts":1,"mac":"m"})",
          R"({"node":"a","run":"r","seq":1,"ts":1,"mac":"m","to":"1"})"}) {
        std::string why;
        EXPECT_FALSE(b.open(payload, kNow, why)) << payload;
        EXPECT_FALSE(why.empty()) << payload;
    }
}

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
