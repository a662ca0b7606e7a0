// Video from a host RtcSession to a controller RtcSession on loopback,
// 1920x1080 of a picture that changes at every frame, over each path in one
// run: the standard WebRTC track at 30 fps, then the own path (the video
// plug-in's H.264 on the "video" channel) at 30 and at 60 fps, and as a
// reference a VNC server and client on the same picture (vnc_reference.h).
// Per path three processes, so that the CPU of each side is its own process's:
//   host (child "host <path> <fps>"): Xvfb's screen captured, encoded and sent;
//   controller (its child "controller <path>"): received, decoded, delivered;
//   drawer (its child "draw"): paints the moving picture with a time stamp.
// The session's signaling travels as JSON lines over the controller's
// stdin/stdout. Each path runs in a network namespace of its own where one
// can be made (unshare), so that its loopback's byte count is the session's
// traffic on the wire. Prints figures; asserts nothing.
#include "frame_stamp.h"
#include "moving_picture.h"
#include "vnc_reference.h"
#include "xvfb.h"

#include "app/core/app_settings.h"
#include "app/corvane_video/video_plugin_host.h"
#include "app/host/screen_capture.h"
#include "app/session/ice_config.h"
#include "app/session/rtc_session.h"
#include "app/session/session_input.h"
#include "app/session/session_signaling.h"
#include "app/session/system_clipboard.h"
#include "toolkit/host/host_textures.h"
#include "webrtc/media_stream.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace corvane::bench {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kWarmUpMs = 5000;
constexpr int kMeasureMs = 20000;
// Set for a host started in a network namespace of its own.
constexpr char kOwnNetworkVariable[] = "CORVANE_BENCH_OWN_NETWORK";

QByteArray line(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n'; }

void writeOut(const QByteArray& bytes) {
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n <= 0) {
            return;
        }
        done += n;
    }
}

// Session signaling as JSON lines: {"signal": data} and {"bye": true}.
class LineSignaling final : public SessionSignaling {
public:
    explicit LineSignaling(std::function<void(const QByteArray&)> write) : write_(std::move(write)) {}
    void sendSignal(const QString&, const QJsonObject& data) override { write_(line({{"signal", data}})); }
    void sendBye(const QString&) override { write_(line({{"bye", true}})); }

private:
    std::function<void(const QByteArray&)> write_;
};

// The benchmark has no GUI application, so no Qt clipboard: the sessions'
// clipboard sync sees an empty one.
class NoClipboard final : public SystemClipboard {
public:
    QCoro::Task<std::optional<QString>> readText() override { co_return std::nullopt; }
    void writeText(const QString&) override {}
};

RtcSessionEnvironment loopbackEnvironment(IceConfig& ice, ScreenCapture* capture) {
    static NoClipboard noClipboard;
    ice.setFallbackStun(QStringLiteral("stun:127.0.0.1:9"));
    RtcSessionEnvironment env;
    env.ice = &ice;
    env.gatherLoopback = true;
    env.makeInput = [] { return std::make_unique<NoInput>(); };
    env.capture = capture;
    env.clipboard = &noClipboard;
    return env;
}

RtcSessionCallbacks quietCallbacks() {
    RtcSessionCallbacks callbacks;
    callbacks.log = [](const QString& text) { std::fprintf(stderr, "  %s\n", qPrintable(text)); };
    return callbacks;
}

// The video plug-in as the application loads it, from beside this program;
// "own" selects the own video path.
std::unique_ptr<VideoPluginHost> pluginFor(const QString& path) {
    if (path != QLatin1String("own")) {
        return nullptr;
    }
    return std::make_unique<VideoPluginHost>(QStringList{QCoreApplication::applicationDirPath(),
                                                         QStringLiteral(CORVANE_PLUGIN_DIR)});
}

// Bytes that went through the loopback so far (each packet once, headers
// included), when this run has a network namespace of its own (runAll), so
// that the loopback carries the session's packets and nothing else.
std::optional<double> loopbackBytes() {
    if (qEnvironmentVariableIsEmpty(kOwnNetworkVariable)) {
        return std::nullopt;
    }
    QFile dev(QStringLiteral("/proc/self/net/dev"));
    if (!dev.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    for (const QByteArray& row : dev.readAll().split('\n')) {
        const QByteArray trimmed = row.trimmed();
        if (trimmed.startsWith("lo:")) {
            return trimmed.mid(3).simplified().split(' ').value(0).toDouble();
        }
    }
    return std::nullopt;
}

// ---- controller ------------------------------------------------------------

int runController(const QString& path) {
    const std::unique_ptr<VideoPluginHost> plugin = pluginFor(path);
    IceConfig ice;
    LineSignaling signaling(writeOut);
    RtcSessionCallbacks callbacks = quietCallbacks();
    bool measuring = false;
    int frames = 0;
    int unreadable = 0;
    std::vector<uint32_t> delays;
    bool announced = false;
    const auto delivered = [&](const QImage& frame) {
        const uint32_t now = stampNow();
        if (!announced) {
            announced = true;
            writeOut(line({{"firstFrame", QStringLiteral("%1x%2").arg(frame.width()).arg(frame.height())}}));
        }
        if (!measuring) {
            return;
        }
        ++frames;
        if (const auto drawn = readStamp(frame)) {
            delays.push_back(stampDelay(*drawn, now));
        } else {
            ++unreadable;
        }
    };
    callbacks.remoteStream = [&](rtc::MediaStream* stream) {
        for (rtc::MediaStreamTrack* track : stream->getVideoTracks()) {
            QObject::connect(track, &rtc::MediaStreamTrack::frameArrived, delivered);
        }
    };
    RtcSession session(false, QStringLiteral("host"), signaling, false, false, callbacks, RtcSessionSettings{},
                       loopbackEnvironment(ice, nullptr));
    // The own path's pictures, read where the session screen reads them.
    if (plugin) {
        toolkit::HostTextures& textures = plugin->host().textures();
        QObject::connect(&textures, &toolkit::HostTextures::frameAvailable, [&](qint64 id) {
            if (session.nativeTexture.get() == std::optional<int64_t>(id)) {
                textures.withPicture(id, delivered);
            }
        });
    }

    QByteArray pending;
    QElapsedTimer window;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[65536];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            QCoreApplication::exit(0);
            return;
        }
        pending.append(buffer, n);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QJsonObject message = QJsonDocument::fromJson(pending.left(end)).object();
            pending.remove(0, end + 1);
            if (message.contains("signal")) {
                session.handleSignal(message.value("signal").toObject());
            } else if (message.contains("bye")) {
                session.close();
            } else if (message.value("measure") == QLatin1String("start")) {
                measuring = true;
                window.start();
            } else if (message.value("measure") == QLatin1String("stop")) {
                measuring = false;
                const double seconds = window.elapsed() / 1000.0;
                std::sort(delays.begin(), delays.end());
                QJsonObject result{{"fps", frames / seconds},
                                   {"stamped", static_cast<int>(delays.size())},
                                   {"unreadable", unreadable}};
                if (!delays.empty()) {
                    result["median"] = static_cast<int>(delays[delays.size() / 2]);
                    result["p95"] = static_cast<int>(delays[delays.size() * 95 / 100]);
                }
                writeOut(line({{"result", result}}));
            }
        }
    });
    session.start();
    return QCoreApplication::exec();
}

// ---- host --------------------------------------------------------------------

int runHost(const QString& self, const QString& path, int fps) {
    test::Xvfb xvfb(kWidth, kHeight);
    if (!xvfb.running()) {
        std::printf("Xvfb could not be started\n");
        return 1;
    }
    const QString display = QString::fromStdString(xvfb.display());
    QProcess drawer;
    drawer.start(self, {QStringLiteral("draw"), display});
    QProcess controller;
    controller.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    controller.start(self, {QStringLiteral("controller"), path});
    if (!drawer.waitForStarted() || !controller.waitForStarted()) {
        std::printf("child processes could not be started\n");
        return 1;
    }

    AppSettings::instance().frameRate.set(fps);
    AppSettings::instance().videoCodec.set(QStringLiteral("auto"));
    ScreenCapture capture(ScreenCapture::Platform::onDisplay(display), AppSettings::instance());
    // The plug-in captures in-process: the display from the environment, no host service.
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    setenv("CORVANE_PIPE_PATH", "/nonexistent/corvane-bench.sock", 1);
    const std::unique_ptr<VideoPluginHost> plugin = pluginFor(path);
    IceConfig ice;
    LineSignaling signaling([&](const QByteArray& bytes) { controller.write(bytes); });
    RtcSessionSettings settings;
    settings.frameRate = fps;
    RtcSession host(true, QStringLiteral("controller"), signaling, plugin != nullptr, false, quietCallbacks(),
                    settings, loopbackEnvironment(ice, &capture));

    struct Sample {
        double host = 0, controller = 0, drawer = 0;
        std::optional<double> wire;
    } before, after;
    const auto sample = [&](Sample& cpu) {
        cpu.host = cpuSeconds(QCoreApplication::applicationPid());
        cpu.controller = cpuSeconds(controller.processId());
        cpu.drawer = cpuSeconds(drawer.processId());
        cpu.wire = loopbackBytes();
    };
    QString firstFrame;
    QJsonObject result;
    QObject::connect(&controller, &QProcess::readyReadStandardOutput, [&] {
        while (controller.canReadLine()) {
            const QJsonObject message = QJsonDocument::fromJson(controller.readLine()).object();
            if (message.contains("firstFrame")) {
                firstFrame = message.value("firstFrame").toString();
                QTimer::singleShot(kWarmUpMs, [&] {
                    sample(before);
                    controller.write(line({{"measure", "start"}}));
                    QTimer::singleShot(kMeasureMs, [&] {
                        sample(after);
                        controller.write(line({{"measure", "stop"}}));
                    });
                });
            } else if (message.contains("result")) {
                result = message.value("result").toObject();
                QCoreApplication::exit(0);
            } else if (message.contains("signal")) {
                host.handleSignal(message.value("signal").toObject());
            } else if (message.contains("bye")) {
                host.close();
            }
        }
    });
    QTimer::singleShot(kWarmUpMs + kMeasureMs + 60000, [] {
        std::printf("no result: the video never arrived\n");
        QCoreApplication::exit(1);
    });
    host.start();
    const int code = QCoreApplication::exec();
    host.close();
    drawer.kill();
    drawer.waitForFinished();
    controller.closeWriteChannel();
    controller.waitForFinished(5000);
    if (code != 0) {
        return code;
    }
    const double seconds = kMeasureMs / 1000.0;
    const auto percent = [&](double a, double b) { return (b - a) / seconds * 100.0; };
    std::printf("%s video path, %dx%d at %d fps on loopback, %.0f s measured after %.0f s warm-up\n",
                path == QLatin1String("own") ? "own" : "standard", kWidth, kHeight, fps, seconds,
                kWarmUpMs / 1000.0);
    std::printf("  frames delivered to the controller: %.1f per second (received size %s)\n",
                result.value("fps").toDouble(), qPrintable(firstFrame));
    std::printf("  draw-to-delivery delay: median %d ms, 95th percentile %d ms (%d stamped frames, %d unreadable)\n",
                result.value("median").toInt(-1), result.value("p95").toInt(-1), result.value("stamped").toInt(),
                result.value("unreadable").toInt());
    std::printf("  CPU (100%% = one core): host %.0f%%, controller %.0f%%, picture drawer %.0f%%\n",
                percent(before.host, after.host), percent(before.controller, after.controller),
                percent(before.drawer, after.drawer));
    if (before.wire && after.wire) {
        std::printf("  on the wire (both directions, packet headers included): %.1f Mbit/s\n",
                    (*after.wire - *before.wire) * 8 / seconds / 1e6);
    } else {
        std::printf("  on the wire: not measured (no network namespace of its own)\n");
    }
    std::fflush(stdout);
    return 0;
}

// Every path in turn, each in a host process of its own.
int runAll(const QString& self) {
    struct Run {
        const char* path;
        int fps;
    };
    // Each host (with its controller and drawer) in a network namespace of
    // its own where one can be made, so that its loopback counts the
    // session's bytes alone.
    const bool ownNetwork =
        QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("--map-root-user"), QStringLiteral("--net"),
                                                      QStringLiteral("true")}) == 0;
    int failures = 0;
    for (const Run run : {Run{"standard", 30}, Run{"own", 30}, Run{"own", 60}}) {
        QProcess host;
        host.setProcessChannelMode(QProcess::ForwardedChannels);
        const QStringList hostArgs{self, QStringLiteral("host"), QString::fromLatin1(run.path),
                                   QString::number(run.fps)};
        if (ownNetwork) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(kOwnNetworkVariable), QStringLiteral("1"));
            host.setProcessEnvironment(env);
            host.start(QStringLiteral("unshare"),
                       QStringList{QStringLiteral("--map-root-user"), QStringLiteral("--net"), QStringLiteral("--"),
                                   QStringLiteral("sh"), QStringLiteral("-c"),
                                   QStringLiteral("ip link set lo up && exec \"$0\" \"$@\"")} +
                           hostArgs);
        } else {
            host.start(hostArgs.first(), hostArgs.mid(1));
        }
        if (!host.waitForFinished(-1) || host.exitCode() != 0) {
            ++failures;
        }
    }
    QProcess reference;
    reference.setProcessChannelMode(QProcess::ForwardedChannels);
    reference.start(self, {QStringLiteral("vnc")});
    if (!reference.waitForFinished(-1) || reference.exitCode() != 0) {
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace corvane::bench

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode == QLatin1String("draw")) {
        return corvane::bench::runMovingPicture(args.value(2), 60);
    }
    if (mode == QLatin1String("controller")) {
        return corvane::bench::runController(args.value(2));
    }
    if (mode == QLatin1String("vnc")) {
        return corvane::bench::runVncReference(app.applicationFilePath(), corvane::bench::kWidth,
                                               corvane::bench::kHeight, corvane::bench::kWarmUpMs,
                                               corvane::bench::kMeasureMs);
    }
    if (mode == QLatin1String("host")) {
        return corvane::bench::runHost(app.applicationFilePath(), args.value(2), args.value(3).toInt());
    }
    return corvane::bench::runAll(app.applicationFilePath());
}
