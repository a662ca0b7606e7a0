// A host and a controller RtcSession that find each other through a real
// corvane-server on loopback, as installations do: registration, then the
// negotiation relayed as "signal" and the end as "bye". The host captures a
// private Xvfb; the controller must receive a track that delivers frames.
#include "server_installation.h"
#include "tests/webrtc/wait_task.h"

#include "webrtc/media_stream.h"
#include "webrtc/peer_connection.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QtTest/QTest>

namespace corvane::test {
namespace {

using rtc::test::waitFor;
using rtc::test::waitTask;

TEST(ServerSession, ScreenHeartbeatAndByeTravelThroughTheServer) {
    // Declared before the sessions, which use them until they are gone.
    IceConfig localIce;
    localIce.setFallbackStun(QStringLiteral("stun:127.0.0.1:9"));
    const std::unique_ptr<ScreenCapture> capture = makeTestCapture();
    const auto noInput = [] { return std::make_unique<NoInput>(); };
    QPointer<rtc::MediaStream> remote;
    int frames = 0;
    QSize frameSize;
    int beats = 0;

    TestServer server;
    Installation host(server);
    Installation controller(server);
    QCoro::waitFor(host.client->connect());
    QCoro::waitFor(controller.client->connect());
    ASSERT_TRUE(waitFor([&] { return !host.id.isEmpty() && !controller.id.isEmpty(); }));

    host.session = std::make_unique<RtcSession>(true, controller.id, *host.links, false, false, host.callbacks(),
                                                RtcSessionSettings{},
                                                RtcSessionEnvironment{nullptr, &localIce, true, noInput, capture.get(), {}});

    RtcSessionCallbacks controllerCallbacks = controller.callbacks();
    controllerCallbacks.remoteStream = [&](rtc::MediaStream* stream) {
        remote = stream;
        for (rtc::MediaStreamTrack* track : stream->getVideoTracks()) {
            QObject::connect(track, &rtc::MediaStreamTrack::frameArrived, [&](const QImage& frame) {
                ++frames;
                frameSize = frame.size();
            });
        }
    };
    controller.session = std::make_unique<RtcSession>(false, host.id, *controller.links, false, false,
                                                      controllerCallbacks, RtcSessionSettings{},
                                                      RtcSessionEnvironment{nullptr, &localIce, true, noInput, nullptr, {}});
    controller.session->dataProtocol().on(QStringLiteral("hb"), [&](const QJsonObject&) { ++beats; });

    // The controller first, as admission creates it before the host's offer can arrive.
    const auto controllerStarted = waitTask(controller.session->start());
    const auto hostStarted = waitTask(host.session->start());
    ASSERT_TRUE(controllerStarted && controllerStarted->ok());
    ASSERT_TRUE(hostStarted && hostStarted->ok()) << (hostStarted ? hostStarted->error.toStdString() : "");

    ASSERT_TRUE(waitFor([&] { return frames >= 5; }, 30000)) << controller.record.log.join('\n').toStdString();
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(frameSize, QSize(320, 240));
    EXPECT_TRUE(controller.record.hasLine(QStringLiteral("Получена дорожка: video, потоков: 1")));
    EXPECT_TRUE(host.record.hasLine(QStringLiteral("Экран захвачен")));
    ASSERT_TRUE(waitFor([&] { return beats >= 1; }, 10000));

    waitDone(host.session->close());
    EXPECT_EQ(host.record.closed, 1);
    ASSERT_TRUE(waitFor([&] { return controller.record.closed == 1; }, 10000));
    EXPECT_TRUE(controller.record.stalled.isEmpty());
    EXPECT_EQ(capture->users(), 0);
    EXPECT_FALSE(capture->capturing());
}

}  // namespace
}  // namespace corvane::test
