// The host's standard video path inside a session pair: the codec setting,
// the degradation preference after the offer and the quality levels the
// controller asks for, read back from the host's video sender.
#include "session_pair.h"
#include "tests/webrtc/wait_task.h"

#include "app/core/app_settings.h"
#include "webrtc/peer_connection.h"
#include "webrtc/rtp_sender.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using rtc::test::waitFor;

// The tests take the first sender as the video one. Null when there is none.
rtc::RtpSender* videoSender(RtcSession& session) {
    const QList<rtc::RtpSender*> senders = session.peerConnection()->getSenders();
    return senders.isEmpty() ? nullptr : senders.first();
}

TEST(HostVideo, SendsTheScreenWithMaintainResolutionAfterTheOffer) {
    SessionPair pair;
    ASSERT_TRUE(pair.start());
    ASSERT_TRUE(pair.waitConnected());
    rtc::RtpSender* sender = videoSender(*pair.host);
    ASSERT_NE(sender, nullptr);
    EXPECT_EQ(sender->getParameters().degradationPreference, rtc::DegradationPreference::MaintainResolution);
    // One capture user while the session runs, none once close has finished.
    EXPECT_EQ(pair.capture->users(), 1);
    EXPECT_TRUE(AppSettings::instance().hostingActive.get());

    // Blocks until close completes, so the counts below reflect the closed session.
    waitDone(pair.host->close());
    EXPECT_EQ(pair.capture->users(), 0);
    EXPECT_FALSE(AppSettings::instance().hostingActive.get());
}

// nullopt in a bitrate means no limit is set on the encoding.
struct LevelCase {
    const char* message;  // the "q" message as the controller would send it
    const char* logged;
    std::optional<qint64> maxBitrate;
    std::optional<qint64> minBitrate;
    double maxFramerate;
    double scale;
    rtc::DegradationPreference degradation;
};

TEST(HostVideo, QualityLevelsSetTheSenderParameters) {
    SessionPair pair;
    ASSERT_TRUE(pair.start());
    ASSERT_TRUE(pair.waitConnected());
    rtc::RtpSender* sender = videoSender(*pair.host);
    ASSERT_NE(sender, nullptr);

    using D = rtc::DegradationPreference;
    // Applied in order on the same sender, so "auto" must clear the limits that "medium" left
    // behind.
    const LevelCase cases[] = {
        {R"({"t":"q","level":"high"})", "Качество: high", 50'000'000, 16'000'000, 30, 1.0, D::MaintainResolution},
        {R"({"t":"q","level":"low"})", "Качество: low", 4'000'000, 1'000'000, 12, 1.5, D::MaintainResolution},
        {R"({"t":"q","level":"medium"})", "Качество: medium", 16'000'000, 6'000'000, 20, 1.0, D::MaintainResolution},
        // No level is "auto": limits lifted, balanced.
        {R"({"t":"q"})", "Качество: auto", std::nullopt, std::nullopt, 30, 1.0, D::Balanced},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.message);
        // Handled directly on the host's protocol, which applies the change before returning, so
        // the parameters can be read at once.
        pair.host->dataProtocol().handle(QString::fromUtf8(c.message));
        EXPECT_TRUE(pair.hostRecord.hasLine(QString::fromUtf8(c.logged)));
        const rtc::RtpParameters p = sender->getParameters();
        ASSERT_FALSE(p.encodings.isEmpty());
        EXPECT_EQ(p.encodings.first().maxBitrate, c.maxBitrate);
        EXPECT_EQ(p.encodings.first().minBitrate, c.minBitrate);
        EXPECT_EQ(p.encodings.first().maxFramerate, c.maxFramerate);
        EXPECT_EQ(p.encodings.first().scaleResolutionDownBy, c.scale);
        EXPECT_EQ(p.degradationPreference, c.degradation);
    }
    EXPECT_EQ(pair.host->level(), QStringLiteral("auto"));

    // Through the channel, as the controller asks for it.
    pair.controller->setQuality(QStringLiteral("low"));
    ASSERT_TRUE(waitFor([&] { return pair.host->level() == QLatin1String("low"); }, 10000));
    EXPECT_EQ(sender->getParameters().encodings.first().maxBitrate, 4'000'000);
    // The host's statistics line shows the applied profile.
    const auto line = rtc::test::waitTask(pair.host->stats().outboundStatsLine());
    ASSERT_TRUE(line && *line);
    // The low profile's numbers: min 1'000'000 and max 4'000'000 bit/s shown as 1.0..4.0, and 12
    // fps.
    EXPECT_TRUE((*line)->endsWith(QStringLiteral(", профиль: low, enc: 1.0..4.0 Мбит, fps 12"))) << (*line)->toStdString();
}

TEST(HostVideo, AnUnavailableCodecIsLeftToWebRtc) {
    PairOptions options;
    options.hostCodec = QStringLiteral("AV1");
    // Removes AV1 from what the host can send, so the preferred codec cannot be honoured.
    options.hostCapabilities = [](const QString& kind) {
        rtc::RtpCapabilities caps = rtc::getSenderCapabilities(kind);
        caps.codecs.removeIf([](const rtc::RtpCodecCapability& c) { return c.mimeType == QLatin1String("video/AV1"); });
        return caps;
    };
    SessionPair pair(options);
    ASSERT_TRUE(pair.start());
    ASSERT_TRUE(pair.waitConnected());
    EXPECT_TRUE(pair.hostRecord.hasLine(QStringLiteral("Кодек AV1 недоступен, оставляю выбор за WebRTC")));
    EXPECT_FALSE(pair.hostRecord.hasLineStarting(QStringLiteral("Предпочитаемый кодек")));
    // WebRTC's own choice: the first codec this machine can send.
    const QList<rtc::RtpTransceiver*> transceivers = pair.host->peerConnection()->getTransceivers();
    ASSERT_FALSE(transceivers.isEmpty());
    // sendingCodec carries no "video/" prefix, so it is added before comparing with mimeType.
    EXPECT_EQ(QStringLiteral("video/") + transceivers.first()->sendingCodec(),
              rtc::getSenderCapabilities(QStringLiteral("video")).codecs.first().mimeType);
}

TEST(HostVideo, APreferredCodecIsSentWhateverItsCase) {
    const QList<rtc::RtpCodecCapability> codecs = rtc::getSenderCapabilities(QStringLiteral("video")).codecs;
    if (codecs.size() < 2) {
        GTEST_SKIP() << "only one video encoder is installed";
    }
    // Not the default choice, in lower case as a hand-edited settings file may have it.
    const QString wanted = codecs[1].mimeType.mid(6);
    SessionPair pair({.hostCodec = wanted.toLower()});
    ASSERT_TRUE(pair.start());
    ASSERT_TRUE(pair.waitConnected());
    EXPECT_TRUE(pair.hostRecord.hasLine(QStringLiteral("Предпочитаемый кодек: ") + wanted.toLower()));
    // The log keeps the lowercase setting as given, while the sending codec keeps the capability's
    // own case.
    EXPECT_EQ(pair.host->peerConnection()->getTransceivers().first()->sendingCodec(), wanted);
}

}  // namespace
}  // namespace corvane::test
