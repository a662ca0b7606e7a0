// SDP rewriting: existing fmtp lines of video codecs are extended, missing
// ones are added after their rtpmap line, the video section gets its
// bandwidth line and everything else stays as it was.
#include "app/session/sdp_tuning.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace corvane {
namespace {

// Every tuned video fmtp line must end with these parameters. An existing line gets them after a
// ";", and a new one gets them alone, as in "a=fmtp:98 " + P.
const char* kParams = "x-google-start-bitrate=10000;x-google-min-bitrate=3000;x-google-max-bitrate=30000";

// A trailing "" in a case leaves the text ending in the separator, so the cases also check that
// the final line break is kept.
QString sdp(const QStringList& lines, const char* eol = "\r\n") { return lines.join(QLatin1String(eol)); }

// One row of the table: `name` becomes the test's name through the instantiation's lambda, and
// `input` and `expected` are joined by sdp().
struct TuneCase {
    const char* name;
    QStringList input;
    QStringList expected;
};

class TuneSdpTest : public ::testing::TestWithParam<TuneCase> {};

TEST_P(TuneSdpTest, RewritesAsExpected) {
    EXPECT_EQ(_tuneSdp(sdp(GetParam().input)), sdp(GetParam().expected));
    // LF-only input gives the same CR LF output.
    EXPECT_EQ(_tuneSdp(sdp(GetParam().input, "\n")), sdp(GetParam().expected));
}

// A QString, so cases can build lines with operator+, as in "a=fmtp:96 x=1;" + P.
const QString P = QString::fromLatin1(kParams);

// The cases pin down the rules. "b=AS:30000", matching the max bitrate in kParams, goes right
// after the video section's c= line. Audio fmtp lines are untouched. The rtx payload is not
// extended, while H264 is. "VP8X" is not matched as VP8 by its prefix. An audio-only text gets no
// b= line.
INSTANTIATE_TEST_SUITE_P(
    Cases, TuneSdpTest,
    ::testing::Values(
        TuneCase{"ExistingFmtpExtendedAudioUntouched",
                 {"v=0", "m=audio 9 UDP/TLS/RTP/SAVPF 111", "c=IN IP4 0.0.0.0", "a=rtpmap:111 opus/48000/2",
                  "a=fmtp:111 minptime=10", "m=video 9 UDP/TLS/RTP/SAVPF 96", "c=IN IP4 0.0.0.0",
                  "a=rtpmap:96 VP8/90000", "a=fmtp:96 x=1", ""},
                 {"v=0", "m=audio 9 UDP/TLS/RTP/SAVPF 111", "c=IN IP4 0.0.0.0", "a=rtpmap:111 opus/48000/2",
                  "a=fmtp:111 minptime=10", "m=video 9 UDP/TLS/RTP/SAVPF 96", "c=IN IP4 0.0.0.0", "b=AS:30000",
                  "a=rtpmap:96 VP8/90000", "a=fmtp:96 x=1;" + P, ""}},
        TuneCase{"MissingFmtpAddedAfterRtpmap",
                 {"m=video 9 UDP/TLS/RTP/SAVPF 96 98", "c=IN IP4 0.0.0.0", "a=rtpmap:96 VP8/90000",
                  "a=fmtp:96 x=1", "a=rtpmap:98 VP9/90000", "a=rtcp-fb:98 nack"},
                 {"m=video 9 UDP/TLS/RTP/SAVPF 96 98", "c=IN IP4 0.0.0.0", "b=AS:30000", "a=rtpmap:96 VP8/90000",
                  "a=fmtp:96 x=1;" + P, "a=rtpmap:98 VP9/90000", "a=fmtp:98 " + P, "a=rtcp-fb:98 nack"}},
        TuneCase{"NonVideoCodecInVideoSectionIgnored",
                 {"m=video 9 UDP/TLS/RTP/SAVPF 97 102", "a=rtpmap:97 rtx/90000", "a=fmtp:97 apt=96",
                  "a=rtpmap:102 H264/90000", "a=fmtp:102 profile-level-id=42e01f"},
                 {"m=video 9 UDP/TLS/RTP/SAVPF 97 102", "a=rtpmap:97 rtx/90000", "a=fmtp:97 apt=96",
                  "a=rtpmap:102 H264/90000", "a=fmtp:102 profile-level-id=42e01f;" + P}},
        TuneCase{"CodecNamePrefixIsNotACodec",
                 {"m=video 9 RTP 96", "a=rtpmap:96 VP8X/90000"}, {"m=video 9 RTP 96", "a=rtpmap:96 VP8X/90000"}},
        TuneCase{"AudioOnly", {"m=audio 9 RTP 111", "c=IN IP4 0.0.0.0", "a=rtpmap:111 opus/48000/2"},
                 {"m=audio 9 RTP 111", "c=IN IP4 0.0.0.0", "a=rtpmap:111 opus/48000/2"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Empty input comes back empty, with no separator or bandwidth line added.
TEST(TuneSdp, EmptyTextUnchanged) { EXPECT_EQ(_tuneSdp(QString()), QString()); }

}  // namespace
}  // namespace corvane
