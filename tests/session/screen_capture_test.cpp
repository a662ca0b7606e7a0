// The shared screen capture: host sessions share one stream and the log
// counts them, the last one stops it; a failing start fails every waiter and
// the next acquire starts afresh; the frame-rate setting is clamped.
#include "session_pair.h"
#include "tests/webrtc/wait_task.h"

#include "app/core/app_settings.h"
#include "app/host/screen_capture.h"
#include "webrtc/media_stream.h"
#include "webrtc/peer_connection.h"
#include "webrtc/rtp_sender.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <qcoro/qcorotimer.h>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using rtc::test::waitTask;

// What the capture did to the keep-awake measures, in order.
struct MeasuresRecord {
    QStringList calls;
    void into(ScreenCapture::Platform& p) {
        p.setKeepAwake = [this](bool on) { calls << (on ? "keepAwake(true)" : "keepAwake(false)"); };
        p.startDesktopPulse = [this] { calls << "pulse start"; };
        p.stopDesktopPulse = [this] { calls << "pulse stop"; };
    }
};

TEST(ScreenCaptureSharing, TwoHostSessionsShareOneCaptureAndTheLastStopsIt) {
    MeasuresRecord measures;
    ScreenCapture::Platform platform = ScreenCapture::Platform::onDisplay(testDisplay());
    measures.into(platform);
    ScreenCapture capture(platform, AppSettings::instance());
    IceConfig ice;
    ice.setFallbackStun(QStringLiteral("stun:127.0.0.1:9"));
    const auto noInput = [] { return std::make_unique<NoInput>(); };

    // Two hosts whose controllers never answer: the offer goes nowhere.
    SideRecord records[2];
    DirectSignaling signaling[2] = {DirectSignaling(records[0]), DirectSignaling(records[1])};
    std::unique_ptr<RtcSession> hosts[2];
    for (int i = 0; i < 2; ++i) {
        RtcSessionCallbacks callbacks;
        callbacks.log = [&records, i](const QString& text) { records[i].log << text; };
        callbacks.closed = [&records, i] { ++records[i].closed; };
        hosts[i] = std::make_unique<RtcSession>(true, QStringLiteral("controller-%1").arg(i), signaling[i], false,
                                                false, callbacks, RtcSessionSettings{},
                                                RtcSessionEnvironment{nullptr, &ice, true, noInput, &capture, {}});
    }
    const auto first = waitTask(hosts[0]->start());
    const auto second = waitTask(hosts[1]->start());
    ASSERT_TRUE(first && first->ok());
    ASSERT_TRUE(second && second->ok());

    const QStringList firstExpected{"Ищу экраны (источники типа screen)…", "Найдено экранов: 1", "Видео-дорожек: 1",
                                    "Экран захвачен"};
    EXPECT_EQ(records[0].log.mid(0, 4), firstExpected);
    EXPECT_EQ(records[1].log.first(), QStringLiteral("Экран уже захвачен — переиспользую (потребителей: 2)"));
    EXPECT_EQ(capture.users(), 2);
    EXPECT_TRUE(AppSettings::instance().hostingActive.get());
    // One track, sent by both connections.
    const QPointer<rtc::MediaStreamTrack> track = hosts[0]->peerConnection()->getSenders().first()->track();
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(hosts[1]->peerConnection()->getSenders().first()->track(), track.data());

    waitDone(hosts[0]->close());
    EXPECT_TRUE(records[0].hasLine(QStringLiteral("Захват экрана продолжается (потребителей: 1)")));
    EXPECT_TRUE(AppSettings::instance().hostingActive.get());
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->readyState(), rtc::TrackState::Live);

    waitDone(hosts[1]->close());
    EXPECT_TRUE(records[1].hasLine(QStringLiteral("Последняя хост-сессия закрыта — останавливаю захват")));
    EXPECT_FALSE(AppSettings::instance().hostingActive.get());
    EXPECT_EQ(capture.users(), 0);
    EXPECT_FALSE(capture.capturing());
    EXPECT_TRUE(track == nullptr || track->readyState() == rtc::TrackState::Ended);
    EXPECT_EQ(measures.calls, QStringList({"keepAwake(true)", "pulse start", "keepAwake(false)", "pulse stop"}));
}

// Runs acquire() to its end on the event loop; a failure when it takes too long.
ScreenCapture::LeaseResult waitLease(QCoro::Task<ScreenCapture::LeaseResult> task) {
    auto result = std::make_shared<std::optional<ScreenCapture::LeaseResult>>();
    auto store = [](QCoro::Task<ScreenCapture::LeaseResult> t,
                    std::shared_ptr<std::optional<ScreenCapture::LeaseResult>> into) -> QCoro::Task<void> {
        *into = co_await std::move(t);
    };
    if (!waitDone(store(std::move(task), result)) || !result->has_value()) {
        return ScreenCapture::LeaseResult::failure(QStringLiteral("no lease in time"));
    }
    return std::move(**result);
}

// A screen whose display-media request takes a while and fails as told.
struct SlowScreen {
    QList<rtc::DesktopSource> sources;
    QList<rtc::DisplayMediaConstraints> requests;
    bool fail = true;

    static QCoro::Task<ScreenCapture::StreamResult> request(SlowScreen* self, rtc::DisplayMediaConstraints c) {
        self->requests << c;
        co_await QCoro::sleepFor(50ms);
        if (self->fail) {
            co_return ScreenCapture::StreamResult::failure(QStringLiteral("boom"));
        }
        co_return ScreenCapture::StreamResult::success(
            std::make_shared<rtc::MediaStream>(QStringLiteral("stream"), QList<rtc::MediaStreamTrack*>{}));
    }

    ScreenCapture::Platform platform(MeasuresRecord& measures) {
        ScreenCapture::Platform p;
        p.desktopSources = [this] { return sources; };
        p.displayMedia = [this](rtc::DisplayMediaConstraints c) { return request(this, std::move(c)); };
        measures.into(p);
        return p;
    }
};

TEST(ScreenCaptureStart, AFailedStartFailsEveryWaiterAndTheNextAcquireStartsAfresh) {
    SlowScreen screen;
    MeasuresRecord measures;
    ScreenCapture capture(screen.platform(measures), AppSettings::instance());
    QStringList logA;
    QStringList logB;
    const auto intoA = [&](const QString& t) { logA << t; };
    const auto intoB = [&](const QString& t) { logB << t; };

    // Both wait for the same start.
    auto a = capture.acquire(intoA);
    auto b = capture.acquire(intoB);
    const ScreenCapture::LeaseResult resultA = waitLease(std::move(a));
    const ScreenCapture::LeaseResult resultB = waitLease(std::move(b));
    EXPECT_EQ(resultA.error, QStringLiteral("boom"));
    EXPECT_EQ(resultB.error, QStringLiteral("boom"));
    EXPECT_FALSE(resultA.value.held());
    EXPECT_EQ(screen.requests.size(), 1);
    // No screen source: the plain request, and the failure in the starter's log.
    EXPECT_TRUE(logA.contains(QStringLiteral("Найдено экранов: 0")));
    EXPECT_TRUE(logA.contains(QStringLiteral("Источников нет — пробую getDisplayMedia(true)")));
    EXPECT_TRUE(logA.contains(QStringLiteral("ОШИБКА захвата экрана: boom")));
    EXPECT_TRUE(screen.requests.first().deviceId.isEmpty());
    EXPECT_EQ(capture.users(), 0);
    EXPECT_FALSE(AppSettings::instance().hostingActive.get());
    EXPECT_EQ(measures.calls.mid(0, 4), QStringList({"keepAwake(true)", "pulse start", "keepAwake(false)", "pulse stop"}));

    screen.fail = false;
    ScreenCapture::LeaseResult again = waitLease(capture.acquire(intoB));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(screen.requests.size(), 2);
    EXPECT_EQ(capture.users(), 1);
    EXPECT_TRUE(AppSettings::instance().hostingActive.get());
    EXPECT_TRUE(logB.contains(QStringLiteral("Видео-дорожек: 0")));
    EXPECT_EQ(logB.last(), QStringLiteral("Экран захвачен"));

    // A lease moved on is given back once, by its last holder.
    ScreenCapture::Lease moved = std::move(again.value);
    again.value.reset();
    EXPECT_EQ(capture.users(), 1);
    moved.reset();
    moved.reset();
    EXPECT_FALSE(AppSettings::instance().hostingActive.get());
    EXPECT_EQ(logB.last(), QStringLiteral("Последняя хост-сессия закрыта — останавливаю захват"));
    EXPECT_EQ(capture.users(), 0);
}

TEST(ScreenCaptureStart, UsesTheFirstScreenAtTheClampedFrameRate) {
    struct Case {
        int setting;
        double used;
    };
    const int old = AppSettings::instance().frameRate.get();
    for (const Case c : {Case{60, 30}, Case{2, 5}, Case{24, 24}}) {
        SCOPED_TRACE(c.setting);
        AppSettings::instance().frameRate.set(c.setting);
        SlowScreen screen;
        screen.fail = false;
        screen.sources = {{"window:7:0", "Окно", "window", {}},
                          {"screen:0:0", "DP-1", "screen", {}},
                          {"screen:1:0", "DP-2", "screen", {}}};
        MeasuresRecord measures;
        ScreenCapture capture(screen.platform(measures), AppSettings::instance());
        QStringList log;
        const ScreenCapture::LeaseResult result = waitLease(capture.acquire([&](const QString& t) { log << t; }));
        ASSERT_TRUE(result.ok());
        ASSERT_EQ(screen.requests.size(), 1);
        EXPECT_EQ(screen.requests.first().deviceId, QStringLiteral("screen:0:0"));
        EXPECT_EQ(screen.requests.first().frameRate, c.used);
        EXPECT_TRUE(log.contains(QStringLiteral("Найдено экранов: 2")));
    }
    AppSettings::instance().frameRate.set(old);
}

}  // namespace
}  // namespace corvane::test
