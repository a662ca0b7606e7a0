// Screen video from a private Xvfb travels to the other peer and renders at
// the right size; sender parameters reach the encoder and show in the
// statistics; codec preferences pick the codec or report it unavailable.
#include "peer_pair.h"
#include "wait_task.h"
#include "xvfb.h"

#include "webrtc/display_media.h"
#include "webrtc/media_stream.h"
#include "webrtc/rtp_sender.h"
#include "webrtc/video_renderer.h"

#include <gtest/gtest.h>

namespace corvane::rtc::test {
namespace {

// Every size check compares against this screen size, or against half of it (160x120) after
// scaleResolutionDownBy 2.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

// Each test gets a fresh Xvfb of kWidth by kHeight. Tests are skipped when it cannot run.
class MediaTest : public ::testing::Test {
protected:
    // The Xvfb is created before the skip check, so the member is set even in a skipped test.
    void SetUp() override {
        xvfb = std::make_unique<corvane::test::Xvfb>(kWidth, kHeight);
        if (!xvfb->running()) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
    }

    // Captures the whole private display at the given frame rate. EXPECT rather than ASSERT is
    // used because this returns a value; callers stop the test with ASSERT_TRUE on the returned
    // pointer.
    std::shared_ptr<MediaStream> capture(double frameRate = 15) {
        DisplayMediaConstraints constraints;
        constraints.display = QString::fromStdString(xvfb->display());
        constraints.frameRate = frameRate;
        auto result = getDisplayMedia(constraints);
        EXPECT_TRUE(result.ok()) << result.error.toStdString();
        return result.value;
    }

    // Linear scan that returns the first entry of the given type, or nullptr. The pointer refers
    // into report, so report must outlive it.
    const StatsEntry* find(const StatsReport& report, const char* type) {
        for (const StatsEntry& e : report) {
            if (e.type == QLatin1String(type)) {
                return &e;
            }
        }
        return nullptr;
    }

    std::unique_ptr<corvane::test::Xvfb> xvfb;
};

TEST_F(MediaTest, DesktopSourcesListTheScreen) {
    // The Xvfb screen must be listed first, as a "screen" with exactly the configured geometry.
    const QList<DesktopSource> sources = getDesktopSources(QString::fromStdString(xvfb->display()));
    ASSERT_FALSE(sources.isEmpty());
    EXPECT_EQ(sources.first().type, QStringLiteral("screen"));
    EXPECT_EQ(sources.first().geometry.size(), QSize(kWidth, kHeight));

    // A device id that names no source on this display must fail rather than fall back to another
    // screen.
    DisplayMediaConstraints unknown;
    unknown.display = QString::fromStdString(xvfb->display());
    unknown.deviceId = QStringLiteral("screen:9:0");
    EXPECT_FALSE(getDisplayMedia(unknown).ok());

    // A display number with no server behind it must fail with a non-empty reason.
    DisplayMediaConstraints noDisplay;
    noDisplay.display = QStringLiteral(":9999");
    const auto failed = getDisplayMedia(noDisplay);
    EXPECT_FALSE(failed.ok());
    EXPECT_FALSE(failed.error.isEmpty());
}

// Every listed codec must be a video codec with the 90000 Hz RTP clock. The audio list is empty
// because only video is sent.
TEST_F(MediaTest, CapabilitiesListOnlyCodecsThatCanBeSent) {
    const RtpCapabilities caps = getSenderCapabilities(QStringLiteral("video"));
    ASSERT_FALSE(caps.codecs.isEmpty());
    for (const RtpCodecCapability& c : caps.codecs) {
        EXPECT_TRUE(c.mimeType.startsWith(QLatin1String("video/")));
        EXPECT_EQ(c.clockRate, 90000);
    }
    EXPECT_TRUE(getSenderCapabilities(QStringLiteral("audio")).codecs.isEmpty());
}

struct CodecCase {
    const char* mimeType;
};

// Adds the codec parameter to the MediaTest fixture, so each codec gets its own Xvfb.
class CodecTest : public MediaTest, public ::testing::WithParamInterface<CodecCase> {};

TEST_P(CodecTest, PreferredCodecCarriesTheScreenOrIsReportedUnavailable) {
    // Returns early when SetUp skipped the test for a missing Xvfb.
    if (IsSkipped()) {
        return;
    }
    const QString mime = QLatin1String(GetParam().mimeType);
    // Whether the codec is listed decides which branch below must hold: success, or an error
    // naming it.
    const QList<RtpCodecCapability> available = getSenderCapabilities(QStringLiteral("video")).codecs;
    const bool present = std::any_of(available.begin(), available.end(),
                                     [&](const RtpCodecCapability& c) { return c.mimeType == mime; });

    auto stream = capture();
    ASSERT_TRUE(stream);
    PeerPair pair;
    ASSERT_NE(pair.a->createDataChannel(QStringLiteral("data")), nullptr);
    auto sender = pair.a->addTrack(stream->getVideoTracks().first(), {stream->id()});
    ASSERT_TRUE(sender.ok()) << sender.error.toStdString();
    // addTrack must create exactly one transceiver; that one receives the codec preference.
    ASSERT_EQ(pair.a->getTransceivers().size(), 1);
    RtpTransceiver* transceiver = pair.a->getTransceivers().first();

    RtpCodecCapability wanted;
    wanted.mimeType = mime;
    const Status preferred = transceiver->setCodecPreferences({wanted});
    // An unlisted codec must be refused, with its full mime type, such as "video/AV1", in the
    // error text.
    if (!present) {
        EXPECT_FALSE(preferred.ok());
        EXPECT_TRUE(preferred.error.contains(mime)) << preferred.error.toStdString();
        return;
    }
    ASSERT_TRUE(preferred.ok()) << preferred.error.toStdString();
    // sendingCodec has no "video/" prefix, so "video/" plus "VP8" is compared with "video/VP8".
    EXPECT_EQ(QStringLiteral("video/") + transceiver->sendingCodec(), mime);

    VideoRenderer renderer;
    // Collects every resized signal; the first one must already carry the full screen size.
    QList<QSize> resizes;
    QObject::connect(&renderer, &VideoRenderer::resized, [&](int w, int h) { resizes << QSize(w, h); });
    QString remoteStreamId;
    // Attaches b's incoming track to the renderer and remembers the id of its first stream, to
    // compare with the sender's stream id.
    QObject::connect(pair.b.get(), &PeerConnection::track, [&](const TrackEvent& event) {
        renderer.setTrack(event.track);
        if (!event.streams.isEmpty()) {
            remoteStreamId = event.streams.first()->id();
        }
    });
    ASSERT_EQ(pair.negotiate(), QString());
    ASSERT_TRUE(pair.waitConnected());
    // Up to 30 s for three decoded frames before checking sizes.
    ASSERT_TRUE(waitFor([&] { return renderer.framesRendered() >= 3; }, 30000)) << "no frames rendered";
    EXPECT_EQ(renderer.videoWidth(), kWidth);
    EXPECT_EQ(renderer.videoHeight(), kHeight);
    EXPECT_EQ(renderer.currentFrame().size(), QSize(kWidth, kHeight));
    EXPECT_EQ(resizes.first(), QSize(kWidth, kHeight));
    const auto offererSdp = pair.a->localDescription();
    ASSERT_TRUE(offererSdp.has_value());
    // The offer text is printed on failure so the stream id lines can be inspected.
    EXPECT_EQ(remoteStreamId, stream->id()) << offererSdp->sdp.toStdString();
    // A leading space and trailing slash match an rtpmap entry such as "a=rtpmap:96 VP8/90000".
    EXPECT_TRUE(offererSdp->sdp.contains(QStringLiteral(" ") + transceiver->sendingCodec() + u'/'));
}

// substr(6) strips "video/", so the test names end in VP8, VP9 and AV1.
INSTANTIATE_TEST_SUITE_P(Codecs, CodecTest,
                         ::testing::Values(CodecCase{"video/VP8"}, CodecCase{"video/VP9"}, CodecCase{"video/AV1"}),
                         [](const auto& info) { return std::string(info.param.mimeType).substr(6); });

// Counts "\r\nm=", so only m-lines after a line break count. The first m-line always follows the
// session lines. Video plus application gives 2.
int sectionCount(const QString& sdp) { return int(sdp.count(QStringLiteral("\r\nm="))); }

// A session that starts with data channels only and sends its screen later:
// the reserved section is offered from the start, and the track that comes
// after the first negotiation is sent in it, so the renegotiation changes no
// section (webrtcbin 1.22 crashes on a video section added to a bundle that
// began with the data channels, and refuses a section's change of direction).
TEST_F(MediaTest, ATrackAddedAfterNegotiationIsSentInTheReservedSection) {
    // The data channel is created first, so the first negotiation carries only the data channel
    // and the empty reserved video section.
    PeerPair pair;
    ASSERT_NE(pair.a->createDataChannel(QStringLiteral("data")), nullptr);
    // Audio is refused because no audio codec can be sent. Video without a track is accepted and
    // has no sender yet.
    EXPECT_FALSE(pair.a->addTransceiver(QStringLiteral("audio"), RtpTransceiverDirection::SendOnly).ok());
    const auto reserved = pair.a->addTransceiver(QStringLiteral("video"), RtpTransceiverDirection::SendOnly);
    ASSERT_TRUE(reserved.ok()) << reserved.error.toStdString();
    EXPECT_EQ(reserved.value->sender(), nullptr);
    // The codec is chosen before the section is negotiated: not our first one.
    const QList<RtpCodecCapability> codecs = getSenderCapabilities(QStringLiteral("video")).codecs;
    ASSERT_GE(codecs.size(), 2);
    // Lists the second codec ahead of the first, so the negotiated codec must be codecs[1]. That
    // needs at least two entries.
    ASSERT_TRUE(reserved.value->setCodecPreferences({codecs[1], codecs[0]}).ok());
    int tracks = 0;
    VideoRenderer renderer;
    QObject::connect(pair.b.get(), &PeerConnection::track, [&](const TrackEvent& event) {
        ++tracks;
        renderer.setTrack(event.track);
    });
    // Compared as std::string so a failure prints the failing step's message.
    ASSERT_EQ(pair.negotiate().toStdString(), "");
    ASSERT_TRUE(pair.waitConnected());
    const QString first = pair.a->localDescription()->sdp;
    EXPECT_EQ(sectionCount(first), 2) << first.toStdString();
    // The reserved video section must come before the application section.
    EXPECT_LT(first.indexOf(QStringLiteral("m=video")), first.indexOf(QStringLiteral("m=application")));
    // No track shows on the partner's side before frames come.
    QTest::qWait(500);
    EXPECT_EQ(tracks, 0);
    // Once the answer has settled the codec, a preference for a different one is refused.
    EXPECT_FALSE(reserved.value->setCodecPreferences({codecs[0]}).ok());

    auto stream = capture();
    ASSERT_TRUE(stream);
    // The track must go into the reserved transceiver: the count stays 1, and its sender becomes
    // this one.
    auto sender = pair.a->addTrack(stream->getVideoTracks().first(), {stream->id()});
    ASSERT_TRUE(sender.ok()) << sender.error.toStdString();
    ASSERT_EQ(pair.a->getTransceivers().size(), 1);
    EXPECT_EQ(reserved.value->sender(), sender.value);
    // mid(6) drops "video/" to match the form sendingCodec returns.
    const QString codec = codecs[1].mimeType.mid(6);
    EXPECT_EQ(reserved.value->sendingCodec(), codec);
    // The answer settled the codec; asking for it again changes nothing.
    EXPECT_FALSE(reserved.value->setCodecPreferences({codecs[0]}).ok());
    // Asking again for the settled codec is accepted because it changes nothing.
    EXPECT_TRUE(reserved.value->setCodecPreferences({codecs[1]}).ok());

    // The renegotiation must keep two sections and still list the chosen codec.
    ASSERT_EQ(pair.negotiate().toStdString(), "");
    const QString second = pair.a->localDescription()->sdp;
    EXPECT_EQ(sectionCount(second), 2) << second.toStdString();
    EXPECT_TRUE(second.contains(QStringLiteral(" ") + codec + u'/')) << second.toStdString();
    ASSERT_TRUE(waitFor([&] { return renderer.framesRendered() >= 3; }, 30000)) << "no frames rendered";
    // The track event fires once, when frames arrive after the renegotiation.
    EXPECT_EQ(tracks, 1);
    EXPECT_EQ(renderer.currentFrame().size(), QSize(kWidth, kHeight));
    EXPECT_EQ(pair.a->connectionState(), PeerConnectionState::Connected);
}

TEST_F(MediaTest, SenderParametersReachTheEncoderAndTheStatistics) {
    // A 20 fps capture makes the later limit of 5 fps measurably lower.
    auto stream = capture(20);
    ASSERT_TRUE(stream);
    PeerPair pair;
    ASSERT_NE(pair.a->createDataChannel(QStringLiteral("data")), nullptr);
    auto sender = pair.a->addTrack(stream->getVideoTracks().first(), {stream->id()});
    ASSERT_TRUE(sender.ok()) << sender.error.toStdString();
    VideoRenderer renderer;
    QObject::connect(pair.b.get(), &PeerConnection::track,
                     [&](const TrackEvent& event) { renderer.setTrack(event.track); });
    ASSERT_EQ(pair.negotiate(), QString());
    ASSERT_TRUE(waitFor([&] { return renderer.framesRendered() >= 3; }, 30000));

    // Starts from the current parameters and replaces the encodings with a single one, keeping the
    // other fields.
    RtpParameters params = sender.value->getParameters();
    RtpEncodingParameters encoding;
    encoding.maxBitrate = 1'000'000;
    encoding.minBitrate = 300'000;
    encoding.maxFramerate = 5;
    // A factor of 2 halves each side: 320x240 becomes 160x120. The renderer waits up to 20 s for
    // that width.
    encoding.scaleResolutionDownBy = 2.0;
    params.encodings = {encoding};
    params.degradationPreference = DegradationPreference::MaintainResolution;
    // MaintainResolution keeps the scaled size, so a 5 fps limit lowers the frame rate rather than
    // the resolution.
    ASSERT_TRUE(sender.value->setParameters(params).ok());
    EXPECT_EQ(sender.value->getParameters().encodings.first().maxBitrate, 1'000'000);
    EXPECT_EQ(sender.value->getParameters().degradationPreference, DegradationPreference::MaintainResolution);

    // The scaled picture reaches the partner.
    ASSERT_TRUE(waitFor([&] { return renderer.videoWidth() == kWidth / 2; }, 20000)) << renderer.videoWidth();
    EXPECT_EQ(renderer.videoHeight(), kHeight / 2);

    waitTask(pair.a->getStats());  // starts a fresh frame-rate interval
    // Two seconds gives the frame-rate measurement enough frames after the interval restarts.
    QTest::qWait(2000);
    auto report = waitTask(pair.a->getStats());
    ASSERT_TRUE(report && report->ok());
    const StatsEntry* outbound = find(report->value, "outbound-rtp");
    ASSERT_NE(outbound, nullptr);
    EXPECT_EQ(outbound->values.value(QStringLiteral("kind")).toString(), QStringLiteral("video"));
    // The target reported by the encoder must equal the maxBitrate that was set.
    EXPECT_EQ(outbound->values.value(QStringLiteral("targetBitrate")).toDouble(), 1'000'000.0);
    // Limited to 5 from a 20 fps capture (the measuring window adds jitter).
    EXPECT_LT(outbound->values.value(QStringLiteral("framesPerSecond")).toDouble(), 10.0);
    EXPECT_EQ(outbound->values.value(QStringLiteral("frameWidth")).toInt(), kWidth / 2);
    // These entry types must be present beside outbound-rtp in one report.
    EXPECT_NE(find(report->value, "media-source"), nullptr);
    EXPECT_NE(find(report->value, "codec"), nullptr);
    EXPECT_NE(find(report->value, "candidate-pair"), nullptr);

    // The receiving side must report the same halved width on its inbound-rtp entry.
    auto received = waitTask(pair.b->getStats());
    ASSERT_TRUE(received && received->ok());
    const StatsEntry* inbound = find(received->value, "inbound-rtp");
    ASSERT_NE(inbound, nullptr);
    EXPECT_EQ(inbound->values.value(QStringLiteral("kind")).toString(), QStringLiteral("video"));
    EXPECT_EQ(inbound->values.value(QStringLiteral("frameWidth")).toInt(), kWidth / 2);

    RtpEncodingParameters bad;
    // A factor below 1 is refused, and the parameters set earlier stay in force.
    bad.scaleResolutionDownBy = 0.5;
    params.encodings = {bad};
    EXPECT_FALSE(sender.value->setParameters(params).ok());
    EXPECT_EQ(sender.value->getParameters().encodings.first().maxBitrate, 1'000'000);

    // Stopping the track ends the capture; the connection survives.
    stream->getVideoTracks().first()->stop();
    // After stop the track reads Ended, and an ended track can no longer be added.
    EXPECT_EQ(stream->getVideoTracks().first()->readyState(), TrackState::Ended);
    EXPECT_FALSE(pair.a->addTrack(stream->getVideoTracks().first()).ok());
}

}  // namespace
}  // namespace corvane::rtc::test
