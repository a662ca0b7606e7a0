// How a running session ends when one side's application goes: two real
// installations, each on its own Xvfb, meet through a real corvane-server;
// then one of them gets SIGTERM (what a session manager sends at logout) or
// loses its X server. The partner must learn it from the "bye" at once, not
// from its silence limit, and the process that went must end by itself with
// its documented status, never by a crash.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <memory>

#include "app/shell/display_loss.h"
#include "test_server.h"
#include "tests/app/test_dirs.h"
#include "xvfb.h"

namespace corvane {
namespace {

enum class Side { host, controller };
enum class Ending { sigterm, xServerGone };

struct EndCase {
    const char* name;
    Side leaving;
    Ending ending;
    const char* videoEngine;
    int exitCode;
    const char* leavingLogLine;
};

const EndCase kCases[] = {
    {"HostGetsSigterm", Side::host, Ending::sigterm, "native", 0,
     "] Получен SIGTERM — завершаю сессии и выхожу\n"},
    {"ControllerGetsSigterm", Side::controller, Ending::sigterm, "native", 0,
     "] Получен SIGTERM — завершаю сессии и выхожу\n"},
    // The standard path captures with ximagesrc, whose Xlib connection
    // breaks on a GStreamer thread; the own path with XCB in the plug-in.
    {"HostLosesXWhileSharingOverWebRtc", Side::host, Ending::xServerGone, "webrtc", DisplayLoss::kExitCode,
     "] Связь с X-сервером потеряна — завершаю сессии и выхожу\n"},
    {"HostLosesXWhileSharingOverOwnPath", Side::host, Ending::xServerGone, "native", DisplayLoss::kExitCode,
     "] Связь с X-сервером потеряна — завершаю сессии и выхожу\n"},
    {"ControllerLosesX", Side::controller, Ending::xServerGone, "webrtc", DisplayLoss::kExitCode,
     "] Связь с X-сервером потеряна — завершаю сессии и выхожу\n"},
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

bool waitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QThread::msleep(100);
    }
    return done();
}

// One installation: its own X server, data and Documents folders, process.
struct Installation {
    test::Xvfb xvfb{1024, 768};
    QTemporaryDir data;
    QTemporaryDir docs;
    std::unique_ptr<QProcess> process;

    QByteArray log() const { return test::readAll(docs.path() + "/Corvane/corvane.log"); }
    QString id() const { return QString::fromUtf8(test::readAll(data.path() + "/client_id.txt")).trimmed(); }

    void start(const test::TestServer& server, const QString& settings, const QStringList& args) {
        test::writeAll(data.path() + "/settings.json", settings.toUtf8());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromStdString(xvfb.display()));
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("CORVANE_DATA_DIR", data.path());
        env.insert("CORVANE_DOCUMENTS_DIR", docs.path());
        const QString address = QString::fromStdString(server.host()) + ":" + QString::number(server.port());
        env.insert("CORVANE_RENDEZVOUS_HOST", address);
        env.insert("CORVANE_ACCOUNT_URL", QString::fromStdString(server.baseUrl()));
        env.insert("CORVANE_EXTRA_CA_FILE", QString::fromStdString(server.caFile()));
        // Nothing leaves the machine.
        env.insert("CORVANE_FALLBACK_STUN", "stun:127.0.0.1:9");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(CORVANE_EXECUTABLE, args);
        EXPECT_TRUE(process->waitForStarted(10000));
    }

    ~Installation() {
        if (process && process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
};

class SessionEndTest : public ::testing::TestWithParam<EndCase> {
protected:
    void SetUp() override {
        if (!host.xvfb.running() || !controller.xvfb.running()) {
            GTEST_SKIP() << "Xvfb could not be started";
        }
    }

    static QString settings(bool autoAccept, const char* videoEngine) {
        return QStringLiteral(R"({"autoAccept": %1, "matrixIntro": false, "askOnClose": false,)"
                              R"( "closeToTray": false, "videoEngine": "%2"})")
            .arg(autoAccept ? "true" : "false", videoEngine);
    }

    // The host accepts by itself; the controller connects from its command
    // line. True once the controller shows the host's picture.
    bool openSession(const char* videoEngine) {
        host.start(server, settings(true, videoEngine), {});
        if (!waitUntil([&] { return !host.id().isEmpty(); }, 30000)) {
            return false;
        }
        controller.start(server, settings(false, videoEngine), {"--connect=" + host.id()});
        return waitUntil([&] { return controller.log().contains("] Открываю окно просмотра\n"); }, 60000);
    }

    test::TestServer server{std::vector<std::string>{"--stun-url", "stun:127.0.0.1:9"}};
    Installation host;
    Installation controller;
};

TEST_P(SessionEndTest, ThePartnerGetsTheByeAndTheProcessEndsWithItsStatus) {
    const EndCase& c = GetParam();
    ASSERT_TRUE(openSession(c.videoEngine)) << controller.log().toStdString();
    // A moment of picture and heartbeats, so that the session is in full swing.
    QThread::msleep(1500);

    Installation& leaving = c.leaving == Side::host ? host : controller;
    Installation& partner = c.leaving == Side::host ? controller : host;
    const QString leavingId = leaving.id();
    if (c.ending == Ending::sigterm) {
        ::kill(static_cast<pid_t>(leaving.process->processId()), SIGTERM);
    } else {
        leaving.xvfb.stop();
    }

    ASSERT_TRUE(leaving.process->waitForFinished(15000));
    EXPECT_EQ(leaving.process->exitStatus(), QProcess::NormalExit) << "ended by a signal (a crash)";
    EXPECT_EQ(leaving.process->exitCode(), c.exitCode);
    EXPECT_TRUE(leaving.log().contains(c.leavingLogLine)) << leaving.log().toStdString();

    // The "bye", not the silence limit: the partner's line for it, and never
    // the one of the liveness check.
    const QByteArray byeLine = ("] Партнёр " + leavingId + " завершил сессию\n").toUtf8();
    EXPECT_TRUE(waitUntil([&] { return partner.log().contains(byeLine); }, 9000)) << partner.log().toStdString();
    EXPECT_FALSE(partner.log().contains("пульс пропал"));
    EXPECT_EQ(partner.process->state(), QProcess::Running);
}

INSTANTIATE_TEST_SUITE_P(Endings, SessionEndTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane
