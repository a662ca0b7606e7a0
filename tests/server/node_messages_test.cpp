// Sealing and opening of the messages cluster nodes send each other.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "server/cluster/node_opener.h"
#include "server/cluster/node_sealer.h"

namespace corvane::cluster {
namespace {

using Json = nlohmann::json;
// A fixed clock reading in milliseconds, used as both sealing and opening time, so the tests never
// depend on the real clock; the tolerance cases are measured from it.
constexpr int64_t kNow = 1'800'000'000'000;

// Keeps only whether open produced a message and throws the reason away; tests that check the
// reason call open directly.
bool opens(NodeOpener& receiver, const std::string& payload, int64_t now = kNow) {
    std::string why;
    return receiver.open(payload, now, why).has_value();
}

TEST(NodeMessagesTest, FramesAndKicksArriveOnceEach) {
    NodeSealer a("cluster key", "a");
    NodeOpener b("cluster key");
    const std::string frame = a.seal(NodeFrame{"123456789", R"({"type":"signal"})"}, kNow);
    const std::string kick = a.seal(NodeKick{"987654321"}, kNow);
    std::string why;
    // The messages are opened in the order they were sealed. Opening the kick first would make the
    // frame count as older from the same run, and it would be refused.
    const auto opened = b.open(frame, kNow, why);
    ASSERT_TRUE(opened) << why;
    EXPECT_EQ(std::get<NodeFrame>(*opened).to, "123456789");
    EXPECT_EQ(std::get<NodeFrame>(*opened).frame, R"({"type":"signal"})");
    const auto kicked = b.open(kick, kNow, why);
    ASSERT_TRUE(kicked) << why;
    EXPECT_EQ(std::get<NodeKick>(*kicked).id, "987654321");

    // This relies on b having already taken the frame above, so these lines must come after the
    // first opens. The same sealed text opened again must fail with the reason "replayed".
    EXPECT_FALSE(b.open(frame, kNow, why));
    EXPECT_EQ(why, "replayed");
    EXPECT_FALSE(opens(b, kick));
}

TEST(NodeMessagesTest, AnyTextOfAFrameArrivesUnchanged) {
    NodeSealer a("cluster key", "a");
    NodeOpener b("cluster key");
    // The texts cover quotes, backslashes and CR/LF inside JSON, raw control bytes, multibyte
    // UTF-8 and the empty string. The recipient "12\"34" also holds a quote that has to survive
    // escaping.
    for (const std::string& text : {std::string(R"({"data":{"sdp":"v=0\r\no=- 1 \"x\" \\ y"}})"),
                                   std::string("line\nbreak\ttab\r\x01\x1f end"), std::string("\xc3\xa9 \xf0\x9f\x98\x80"),
                                   std::string()}) {
        const std::string sealed = a.seal(NodeFrame{"12\"34", text}, kNow);
        // Reading "frame" back out of the parsed sealed text must give the exact original string.
        // So the seal carries the frame as a JSON string value, not spliced in raw.
        EXPECT_EQ(Json::parse(sealed)["frame"], text) << "the sealed text is JSON that holds the frame";
        std::string why;
        const auto opened = b.open(sealed, kNow, why);
        ASSERT_TRUE(opened) << why;
        EXPECT_EQ(std::get<NodeFrame>(*opened).to, "12\"34");
        EXPECT_EQ(std::get<NodeFrame>(*opened).frame, text);
    }
}

TEST(NodeMessagesTest, OlderNumbersOfARunAreRefusedButOtherRunsAreIndependent) {
    NodeSealer a("cluster key", "a");
    // This has the same key and node name as a but is a separate sealer. The comment below relies
    // on it sealing under a different run name.
    NodeSealer restartedA("cluster key", "a");
    NodeOpener b("cluster key");
    const std::string first = a.seal(NodeKick{"1"}, kNow);
    const std::string second = a.seal(NodeKick{"2"}, kNow);
    EXPECT_TRUE(opens(b, second));
    // b has already accepted second, so first, sealed earlier by the same sealer and run, counts
    // as older and is refused.
    EXPECT_FALSE(opens(b, first)) << "a message older than one already taken";
    // A node that starts again counts from 1 under a new run name.
    EXPECT_TRUE(opens(b, restartedA.seal(NodeKick{"3"}, kNow)));
}

TEST(NodeMessagesTest, AnyChangedPartBreaksTheSeal) {
    NodeSealer a("cluster key", "a");
    const Json sealed = Json::parse(a.seal(NodeFrame{"123456789", R"({"type":"signal"})"}, kNow));
    // There is one entry per field of the sealed object: recipient, frame, node, run, sequence,
    // timestamp and the mac itself. Replacing any single one must make the check fail.
    const std::vector<std::pair<std::string, Json>> changes = {
        {"to", "111111111"}, {"frame", R"({"type":"connect-request"})"}, {"node", "c"},
        {"run", "0000000000000000"}, {"seq", 2}, {"ts", kNow + 1}, {"mac", "AAAA"}};
    for (const auto& [field, value] : changes) {
        // A fresh opener for each case means the refusal cannot come from the replay check, so the
        // reason must be "bad signature".
        NodeOpener b("cluster key");
        Json changed = sealed;
        changed[field] = value;
        std::string why;
        EXPECT_FALSE(b.open(changed.dump(), kNow, why)) << field;
        EXPECT_EQ(why, "bad signature") << field;
    }
    NodeOpener stranger("another key");
    EXPECT_FALSE(opens(stranger, sealed.dump())) << "sealed with another cluster key";
}

TEST(NodeMessagesTest, TimesBeyondTheToleranceAreRefused) {
    const int64_t tolerance = NodeOpener::kClockToleranceMs;
    // Both bounds are inclusive. Exactly kClockToleranceMs before or after kNow opens, and one
    // millisecond beyond either side does not. Zero and the two int64 extremes must be refused as
    // well.
    const std::vector<std::pair<int64_t, bool>> cases = {
        {kNow, true}, {kNow - tolerance, true}, {kNow + tolerance, true}, {kNow - tolerance - 1, false},
        {kNow + tolerance + 1, false}, {0, false}, {INT64_MIN, false}, {INT64_MAX, false}};
    for (const auto& [sealedAt, accepted] : cases) {
        // A fresh sealer and opener for each case keep sequence and replay state out of the
        // result.
        NodeSealer a("cluster key", "a");
        NodeOpener b("cluster key");
        EXPECT_EQ(opens(b, a.seal(NodeKick{"1"}, sealedAt)), accepted) << sealedAt;
    }
}

TEST(NodeMessagesTest, MalformedPayloadsAreRefusedWithAReason) {
    NodeOpener b("cluster key");
    // The cases are empty text, a JSON array, truncated JSON, and objects missing node, run, seq
    // or ts. They also include a negative seq, ts given as a string, an object with neither frame
    // nor kick, and a "to" with no "frame". Each must be refused with a non-empty reason.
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

}  // namespace
}  // namespace corvane::cluster
