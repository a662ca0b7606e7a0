// W3C "iceServers" entries (from the account server, so outside input) become
// webrtcbin URIs; credentials can never change which server is used.
#include "webrtc/internal/ice_servers.h"

#include <gtest/gtest.h>

namespace corvane::rtc::detail {
namespace {

struct UrlCase {
    const char* url;
    const char* stun;  // expected STUN URI or ""
    const char* turn;  // expected TURN URI or ""
    bool skipped;
};

class IceUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(IceUrlTest, ConvertsOrSkipsWithAReason) {
    const UrlCase& c = GetParam();
    const GstIceServers out = toGstIceServers({IceServer{{QString::fromUtf8(c.url)}, "user", "pass"}});
    EXPECT_EQ(out.stunServer, QString::fromUtf8(c.stun));
    EXPECT_EQ(out.turnServers.value(0), QString::fromUtf8(c.turn));
    EXPECT_EQ(!out.skipped.isEmpty(), c.skipped) << out.skipped.join(u';').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Urls, IceUrlTest,
    ::testing::Values(UrlCase{"stun:stun.example.org:19302", "stun://stun.example.org:19302", "", false},
                      UrlCase{"stun:[::1]:3478", "stun://[::1]:3478", "", false},
                      UrlCase{"turn:relay.example.org:3478?transport=udp", "",
                              "turn://user:pass@relay.example.org:3478?transport=udp", false},
                      UrlCase{"TURNS:relay.example.org:5349?transport=tcp", "",
                              "turns://user:pass@relay.example.org:5349?transport=tcp", false},
                      UrlCase{"turn:relay.example.org", "", "turn://user:pass@relay.example.org", false},
                      UrlCase{"turn:relay.example.org?transport=sctp", "", "", true},
                      UrlCase{"http://relay.example.org", "", "", true},
                      UrlCase{"turn:evil.org/path@other", "", "", true},
                      UrlCase{"", "", "", true},
                      UrlCase{"stun:", "", "", true}));

TEST(IceServers, CredentialsAreEncodedSoTheyCannotRedirect) {
    const GstIceServers out =
        toGstIceServers({IceServer{{QStringLiteral("turn:good.example:3478")}, QStringLiteral("a@evil.example:1"),
                                   QStringLiteral("p:w@d/x?y")}});
    ASSERT_EQ(out.turnServers.size(), 1);
    const QString uri = out.turnServers.first();
    EXPECT_EQ(uri.count(u'@'), 1);
    EXPECT_TRUE(uri.endsWith(QStringLiteral("@good.example:3478"))) << uri.toStdString();
}

TEST(IceServers, OnlyTheFirstStunServerIsUsedAndTheRestIsReported) {
    const GstIceServers out = toGstIceServers(
        {IceServer{{QStringLiteral("stun:a.example:1"), QStringLiteral("stun:b.example:2")}, {}, {}}});
    EXPECT_EQ(out.stunServer, QStringLiteral("stun://a.example:1"));
    EXPECT_EQ(out.skipped.size(), 1);
}

}  // namespace
}  // namespace corvane::rtc::detail
