// The own video path between two installations that meet through a real
// corvane-server on loopback. The real plug-in, loaded as the application
// loads it, captures a private Xvfb in-process and encodes H.264 on the host;
// the chunks travel on the unordered "video" channel and the same plug-in's
// decoder draws them into the texture the session screen shows. Both
// installations live in this process and so share the one plug-in.
#include "server_installation.h"
#include "tests/capture/x11_painter.h"
#include "tests/service/fixed_session.h"
#include "tests/service/temp_dir.h"
#include "tests/webrtc/wait_task.h"

#include "app/corvane_video/corvane_video.h"
#include "app/corvane_video/video_plugin_host.h"
#include "app/session/native_video_controller.h"
#include "app/screens/controller_screen.h"
#include "app/screens/remote_picture.h"
#include "app/screens/session_page.h"
#include "ipc/pipe_transport.h"
#include "service/service_log.h"
#include "service/watchdog.h"
#include "service/watchdog_linux.h"
#include "webrtc/media_stream.h"
#include "webrtc/peer_connection.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <regex>
#include <thread>

namespace corvane::test {
namespace {

using rtc::test::waitFor;
using rtc::test::waitTask;

const QString kNoDecoder = QStringLiteral("Свой видеотракт: показывать нечем — прошу хоста вернуться на WebRTC");

// Set for the run that gives the in-process capture a display where no X
// server answers (a test of its own, see CMakeLists.txt).
constexpr const char* kDeadDisplayVariable = "CORVANE_TEST_DEAD_DISPLAY";

// The environment of the whole run, set once before any test starts a
// thread: GLib's and the watchdog's threads read it, and setenv would race
// with them. The in-process capture reads DISPLAY; no host service listens
// at the pipe path unless a test starts one; the watchdog hands the pipe
// path and the log to the workers it starts.
class ProcessEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const char* dead = std::getenv(kDeadDisplayVariable);
        setenv("DISPLAY", dead ? dead : testDisplay().toLocal8Bit().constData(), 1);
        setenv("CORVANE_PIPE_PATH", pipePath().c_str(), 1);
        setenv("CORVANE_SERVICE_LOG", workerLogPath().c_str(), 1);
    }
    static std::string pipePath() { return folder().file("service.sock"); }
    static std::string workerLogPath() { return folder().file("worker.log"); }

private:
    static TempDir& folder() {
        static TempDir made;
        return made;
    }
};
[[maybe_unused]] ::testing::Environment* const processEnvironment =
    ::testing::AddGlobalTestEnvironment(new ProcessEnvironment);

class NativeSessionTest : public ::testing::Test {
protected:
    // Nobody listens there: no packet leaves this machine.
    NativeSessionTest() { localIce.setFallbackStun(QStringLiteral("stun:127.0.0.1:9")); }

    void SetUp() override {
        plugin = std::make_unique<VideoPluginHost>(QStringList{QStringLiteral(CORVANE_PLUGIN_DIR)});
        ASSERT_TRUE(plugin->loaded());
        painter = std::make_unique<X11Painter>(testDisplay().toStdString());
        ASSERT_TRUE(painter->connected());
        painter->put(pattern);
        // The capture sends only what changed, as a desktop does: the pattern
        // is drawn again and again, like a screen that is being worked on.
        QObject::connect(&redraw, &QTimer::timeout, [this] { painter->put(pattern); });
        redraw.start(100);

        host = std::make_unique<Installation>(server);
        controller = std::make_unique<Installation>(server);
        QCoro::waitFor(host->client->connect());
        QCoro::waitFor(controller->client->connect());
        ASSERT_TRUE(waitFor([&] { return !host->id.isEmpty() && !controller->id.isEmpty(); }));
    }

    void TearDown() override {
        redraw.stop();
        controller.reset();
        host.reset();
        // A controller that ended while it still waited for the channel or
        // the picture size finds out at its next poll: let that come before
        // the test's event loop stops for good.
        QTest::qWait(static_cast<int>(2 * NativeVideoController::kSizePoll.count()));
        plugin.reset();
    }

    // The controller first, as admission creates it before the host's offer
    // can arrive; it said "nv" in its request.
    void startSessions(RtcSessionCallbacks controllerCallbacks, std::function<void()> afterHostStart = {}) {
        const auto noInput = [] { return std::make_unique<NoInput>(); };
        RtcSessionSettings hostSettings;
        hostSettings.setHostingActive = [this](bool on) { hostingActive = on; };
        host->session = std::make_unique<RtcSession>(
            true, controller->id, *host->links, true, false, host->callbacks(), hostSettings,
            RtcSessionEnvironment{nullptr, &localIce, true, noInput, capture.get(), {}});
        controllerCallbacks.remoteStream = [this](rtc::MediaStream* stream) {
            for (rtc::MediaStreamTrack* track : stream->getVideoTracks()) {
                QObject::connect(track, &rtc::MediaStreamTrack::frameArrived, [this](const QImage& frame) {
                    ++trackFrames;
                    lastTrackFrame = frame;
                });
            }
        };
        controller->session = std::make_unique<RtcSession>(
            false, host->id, *controller->links, false, false, controllerCallbacks, RtcSessionSettings{},
            RtcSessionEnvironment{nullptr, &localIce, true, noInput, nullptr, {}});
        const auto controllerStarted = waitTask(controller->session->start());
        const auto hostStarted = waitTask(host->session->start());
        ASSERT_TRUE(controllerStarted && controllerStarted->ok());
        ASSERT_TRUE(hostStarted && hostStarted->ok()) << (hostStarted ? hostStarted->error.toStdString() : "");
        if (afterHostStart) {
            afterHostStart();
        }
    }

    // How closely the controller's texture shows the host's pattern (PSNR, dB).
    double pictureMatch() {
        const std::optional<int64_t> texture = controller->session->nativeTexture.get();
        double match = 0;
        if (texture) {
            plugin->host().textures().withPicture(*texture, [&](const QImage& picture) {
                const QImage bgrx = picture.convertToFormat(QImage::Format_RGB32);
                if (bgrx.size() == QSize(pattern.width, pattern.height)) {
                    match = psnr(pattern, bgrx.constBits(), static_cast<int>(bgrx.bytesPerLine()));
                }
            });
        }
        return match;
    }

    // How closely the last frame of the standard path's track shows the pattern (PSNR, dB).
    double trackMatch() const {
        const QImage bgrx = lastTrackFrame.convertToFormat(QImage::Format_RGB32);
        if (bgrx.size() != QSize(pattern.width, pattern.height)) {
            return 0;
        }
        return psnr(pattern, bgrx.constBits(), static_cast<int>(bgrx.bytesPerLine()));
    }

    std::string logs() const {
        return ("host:\n" + host->record.log.join('\n') + "\ncontroller:\n" + controller->record.log.join('\n'))
            .toStdString();
    }

    TempDir dir;
    Picture pattern = desktopPicture(320, 240, 1);
    std::unique_ptr<X11Painter> painter;
    QTimer redraw;
    // Declared before the sessions, which use them until they are gone.
    IceConfig localIce;
    std::unique_ptr<ScreenCapture> capture = makeTestCapture();
    TestServer server;
    std::unique_ptr<VideoPluginHost> plugin;
    std::unique_ptr<Installation> host;
    std::unique_ptr<Installation> controller;
    bool hostingActive = false;
    int trackFrames = 0;
    QImage lastTrackFrame;
};

TEST_F(NativeSessionTest, TheHostsPictureArrivesDecodedOverTheOwnPathWithItsStatistics) {
    startSessions(controller->callbacks());

    ASSERT_TRUE(waitFor([&] { return pictureMatch() > 30; }, 30000)) << pictureMatch() << "\n" << logs();

    // The session screen draws the texture's picture where the standard
    // path's frames go: at its size, centred, one pixel per pixel here.
    const std::unique_ptr<SessionPage> page(controller_screen::make(*controller->session, [] {}, [] {}));
    page->resize(800, 600);
    page->show();
    auto* picture = page->findChild<RemotePicture*>(QStringLiteral("remoteInput"));
    ASSERT_NE(picture, nullptr);
    ASSERT_TRUE(waitFor([&] { return page->videoReady() && picture->pictureRect().size() == QSizeF(320, 240); }))
        << logs();
    ASSERT_TRUE(waitFor([&] {
        const QImage shown =
            picture->grab(picture->pictureRect().toRect()).toImage().convertToFormat(QImage::Format_RGB32);
        return shown.size() == QSize(320, 240) &&
               psnr(pattern, shown.constBits(), static_cast<int>(shown.bytesPerLine())) > 30;
    }, 10000));
    EXPECT_EQ(controller->session->nativeSize.get(), std::optional<QSize>(QSize(320, 240)));
    EXPECT_TRUE(host->record.hasLine(QStringLiteral("Свой видеотракт: 320×240, 30 fps, 4 Мбит/с")));
    EXPECT_TRUE(host->record.hasLineStarting(QStringLiteral("Кодировщик: ")));
    EXPECT_TRUE(controller->record.hasLineStarting(QStringLiteral("Свой видеотракт: декодер готов (текстура ")));
    EXPECT_TRUE(controller->record.hasLine(QStringLiteral("Видео: пришёл ключевой кадр — картинка есть с чего начать")));
    EXPECT_TRUE(hostingActive);
    // The standard path stayed idle: no shared capture, no track.
    EXPECT_EQ(capture->users(), 0);
    EXPECT_EQ(trackFrames, 0);
    EXPECT_TRUE(host->session->nativeVideoActive());
    EXPECT_TRUE(controller->session->nativeVideoActive());

    // The overlay's texts: the controller's own line and the host's, as "sres".
    controller->session->requestHostStats(true);
    ASSERT_TRUE(waitFor([&] {
        const auto stats = controller->session->hostStats.get();
        return stats && stats->startsWith(QStringLiteral("хост: захват "));
    }, 10000)) << logs();
    ASSERT_TRUE(waitFor([&] {
        const auto stats = controller->session->nativeStats.get();
        return stats && stats->startsWith(QStringLiteral("H.264 320×240 "));
    }, 10000)) << logs();

    waitDone(host->session->close());
    EXPECT_FALSE(hostingActive);
    ASSERT_TRUE(waitFor([&] { return controller->record.closed == 1; }, 10000));
    EXPECT_EQ(controller->session->nativeTexture.get(), std::nullopt);
    EXPECT_FALSE(host->record.hasLineStarting(QStringLiteral("Видеотракт: ошибка остановки")));
    EXPECT_FALSE(controller->record.hasLineStarting(QStringLiteral("Видеотракт: ошибка остановки")));
}

// The standard path's track goes into the video section that the first
// offer held ready: webrtcbin 1.22 crashed on the controller's side when the
// renegotiation added a video section to a bundle that began with the data
// channels.
TEST_F(NativeSessionTest, AControllerThatCannotDecodeGetsThePictureOverTheStandardPath) {
    // The controller's installation has no plug-in: this process's plug-in is
    // detached once the host captures, and comes back for the host as soon as
    // the controller has said so (before its "vfail" can arrive).
    RtcSessionCallbacks callbacks = controller->callbacks();
    callbacks.log = [this, record = callbacks.log](const QString& line) {
        record(line);
        if (line == kNoDecoder) {
            CorvaneVideo::attach(&plugin->host().messenger(), &plugin->host().textures());
        }
    };
    startSessions(callbacks, [] { CorvaneVideo::attach(nullptr); });
    // The first offer holds a video section for the standard path, before the data channels'.
    const QString firstOffer = host->session->peerConnection()->localDescription()->sdp;
    EXPECT_LT(firstOffer.indexOf(QStringLiteral("m=video")), firstOffer.indexOf(QStringLiteral("m=application")))
        << firstOffer.toStdString();

    // The standard path's VP8 at its start bitrate draws the pattern less
    // sharply than the own path's H.264; a wrong picture stays far below.
    ASSERT_TRUE(waitFor([&] { return trackMatch() > 25; }, 30000)) << trackMatch() << "\n" << logs();
    EXPECT_TRUE(controller->record.hasLine(kNoDecoder));
    EXPECT_TRUE(host->record.hasLine(QStringLiteral("Партнёр не смог показать свой видеотракт — возвращаюсь на WebRTC")));
    EXPECT_TRUE(host->record.hasLine(QStringLiteral("Offer отправлен заново (переход на WebRTC)")));
    EXPECT_TRUE(controller->record.hasLine(QStringLiteral("Получена дорожка: video, потоков: 1")));
    EXPECT_FALSE(host->session->nativeVideoActive());
    EXPECT_FALSE(controller->session->nativeVideoActive());
    EXPECT_EQ(controller->session->nativeTexture.get(), std::nullopt);
    // The standard path's shared capture sends the screen in the section
    // the first offer kept; the plug-in's capture stopped.
    EXPECT_EQ(capture->users(), 1);
    const rtc::PeerConnection& pc = *host->session->peerConnection();
    EXPECT_EQ(pc.getSenders().size(), qsizetype(1));
    EXPECT_EQ(pc.getTransceivers().size(), qsizetype(1));
    EXPECT_EQ(pc.localDescription()->sdp.count(QStringLiteral("m=")), firstOffer.count(QStringLiteral("m=")));
    EXPECT_EQ(pc.connectionState(), rtc::PeerConnectionState::Connected);

    // The session goes on: the controller's input still reaches the host's channel.
    controller->session->setQuality(QStringLiteral("low"));
    ASSERT_TRUE(waitFor([&] { return host->session->level() == QStringLiteral("low"); }, 10000)) << logs();

    waitDone(controller->session->close());
    ASSERT_TRUE(waitFor([&] { return host->record.closed == 1; }, 10000)) << logs();
    EXPECT_EQ(capture->users(), 0);
    EXPECT_FALSE(host->record.hasLineStarting(QStringLiteral("Видеотракт: ошибка остановки")));
}

TEST_F(NativeSessionTest, ACaptureThatCannotStartLeavesTheSessionOnTheStandardPath) {
    // Where no X server answers, the plug-in's capture fails; the shared
    // capture of the standard path still has its own display.
    if (std::getenv(kDeadDisplayVariable) == nullptr) {
        GTEST_SKIP() << "runs in a process of its own, with " << kDeadDisplayVariable << " set";
    }
    startSessions(controller->callbacks());

    ASSERT_TRUE(waitFor([&] { return trackFrames >= 5; }, 30000)) << logs();
    EXPECT_TRUE(host->record.hasLineStarting(QStringLiteral("Свой видеотракт недоступен (")));
    EXPECT_FALSE(host->session->nativeVideoActive());
    EXPECT_FALSE(hostingActive);
    EXPECT_FALSE(controller->record.hasLineStarting(QStringLiteral("Свой видеотракт")));
    waitDone(host->session->close());
}

// The host's picture captured and encoded by the host service's worker (as
// for a login screen), with the real watchdog and qx-host-svc worker on the
// same display: when the worker dies the watchdog starts another, and the
// picture comes back by itself.
class NativeSessionThroughServiceTest : public NativeSessionTest {
protected:
    void SetUp() override {
        NativeSessionTest::SetUp();
        watchdogLog.open();
        watching = std::thread([this] { watchdog.run(stop); });
    }
    void TearDown() override {
        NativeSessionTest::TearDown();
        stop.set();
        if (watching.joinable()) {
            watching.join();
        }
    }

    std::vector<pid_t> startedWorkers() const {
        const std::string text = readFile(watchdogLogPath);
        static const std::regex line("рабочий процесс запущен: pid (\\d+)");
        std::vector<pid_t> pids;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it) {
            pids.push_back(pid_t(std::stol((*it)[1])));
        }
        return pids;
    }

    const std::string watchdogLogPath = dir.file("watchdog.log");
    const std::string pipePath = ProcessEnvironment::pipePath();
    const std::string workerLogPath = ProcessEnvironment::workerLogPath();
    ServiceLog watchdogLog{watchdogLogPath};
    FixedSession desktop{ActiveSession{"1", 0, testDisplay().toStdString(), "", dir.path().string()}};
    ChildProcessLauncher launcher{watchdogLog, {QX_HOST_SVC_PATH, "worker"}};
    Watchdog watchdog{watchdogLog, desktop, launcher};
    ipc::StopSignal stop;
    std::thread watching;
};

TEST_F(NativeSessionThroughServiceTest, ThePictureResumesByItselfAfterTheWorkerIsKilled) {
    // The plug-in captures in-process when nobody answers on the pipe yet.
    ASSERT_TRUE(waitFor([&] { return ipc::connectPipe(pipePath, 100).kind == ipc::ConnectOutcome::Connected; }, 15000))
        << readFile(watchdogLogPath);
    startSessions(controller->callbacks());
    ASSERT_TRUE(waitFor([&] { return pictureMatch() > 30; }, 30000)) << pictureMatch() << "\n" << logs();
    EXPECT_TRUE(host->record.hasLine(QStringLiteral("Свой видеотракт: 320×240, 30 fps, 4 Мбит/с (через службу SYSTEM)")))
        << logs();

    kill(startedWorkers().at(0), SIGKILL);
    ASSERT_TRUE(waitFor([&] { return startedWorkers().size() >= 2; }, 5000)) << readFile(watchdogLogPath);
    // A picture the first worker never saw: it can only come from the new one.
    pattern = desktopPicture(320, 240, 2);
    painter->put(pattern);
    ASSERT_TRUE(waitFor([&] { return pictureMatch() > 30; }, 30000))
        << pictureMatch() << "\n" << logs() << "\nworker:\n" << readFile(workerLogPath);
    EXPECT_TRUE(host->session->nativeVideoActive());
    EXPECT_TRUE(controller->session->nativeVideoActive());
    EXPECT_EQ(capture->users(), 0) << "the standard path took over";

    waitDone(host->session->close());
    ASSERT_TRUE(waitFor([&] { return controller->record.closed == 1; }, 10000));
}

}  // namespace
}  // namespace corvane::test
