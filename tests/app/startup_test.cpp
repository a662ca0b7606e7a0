// The real executable on a private X server: what the user sees at start-up,
// "--tray", a second start and two installations side by side.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <memory>
#include <utility>

#include "tests/app/test_dirs.h"
#include "xvfb.h"

namespace corvane {
namespace {

// The centred-window expectation is computed from these sizes, so they must match the Xvfb screen.
constexpr int kScreenWidth = 1600;
constexpr int kScreenHeight = 1000;

class StartupTest : public ::testing::Test {
protected:
    // One X server serves every test in the suite; it is created once and deleted after the last
    // test.
    static void SetUpTestSuite() { xvfb_ = new test::Xvfb(kScreenWidth, kScreenHeight); }
    static void TearDownTestSuite() {
        delete xvfb_;
        xvfb_ = nullptr;
    }
    void SetUp() override {
        // Without an X server the executable cannot show anything, so each test is skipped rather
        // than failed.
        if (!xvfb_->running()) {
            GTEST_SKIP() << "Xvfb could not be started";
        }
    }

    // One installation: its own data and Documents folders.
    struct Installation {
        QTemporaryDir data;
        QTemporaryDir docs;
        // Tests read this file to learn what the application did, because its windows are checked
        // only through xdotool.
        QString log() const { return docs.path() + "/Corvane/corvane.log"; }
    };

    std::unique_ptr<QProcess> start(const Installation& where, const QStringList& args) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromStdString(xvfb_->display()));
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("CORVANE_DATA_DIR", where.data.path());
        env.insert("CORVANE_DOCUMENTS_DIR", where.docs.path());
        // The home screen's servers: a closed port here, nothing leaves the machine.
        env.insert("CORVANE_RENDEZVOUS_HOST", "127.0.0.1:9");
        env.insert("CORVANE_ACCOUNT_URL", "https://127.0.0.1:9");
        // The application runs without a session bus.
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(CORVANE_EXECUTABLE, args);
        // EXPECT, not ASSERT, because a helper returning a value cannot use ASSERT; a failed start
        // then shows up as later waits timing out.
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    }

    // terminate sends SIGTERM and gives the process 10 s to quit on its own; only then is it
    // killed.
    static void stop(QProcess& process) {
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // The home screen is up once it has logged where the log is.
    static bool waitForHome(const Installation& where) {
        // Reads the whole log on every poll; a missing file reads as empty and simply counts as
        // not yet.
        return waitUntil([&] { return test::readAll(where.log()).contains("Лог-файл: "); });
    }

    // Polls every 50 ms and returns one last check, so a condition that becomes true just at the
    // deadline still counts.
    static bool waitUntil(const std::function<bool()>& done, int ms = 20000) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < ms) {
            QThread::msleep(50);
        }
        return done();
    }

    // xdotool's view of the process's visible top-level windows titled "Corvane".
    static QString visibleWindowGeometry(const QProcess& process) {
        const QString pid = QString::number(process.processId());
        const QString search =
            xdotool({"search", "--all", "--onlyvisible", "--pid", pid, "--name", "^Corvane$"});
        // The search prints one window id per line; only the first is used, and no match gives an
        // empty result.
        const QString id = search.split('\n', Qt::SkipEmptyParts).value(0);
        if (id.isEmpty()) {
            return {};
        }
        // simplified folds the multi-line output into one line, so it can be matched with endsWith
        // against kCentredWindow.
        return xdotool({"getwindowgeometry", id}).simplified();
    }

    static QString xdotool(const QStringList& args) {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromStdString(xvfb_->display()));
        tool.setProcessEnvironment(env);
        // If xdotool is missing or fails, the output is empty, which reads the same as no visible
        // window.
        tool.start("xdotool", args);
        tool.waitForFinished(10000);
        return QString::fromUtf8(tool.readAllStandardOutput());
    }

    static test::Xvfb* xvfb_;
};

test::Xvfb* StartupTest::xvfb_ = nullptr;

// Worked numbers: (1600 - 1100) / 2 = 250 and (1000 - 760) / 2 = 120, giving "Position: 250,120
// (screen: 0) Geometry: 1100x760".
const QString kCentredWindow = QStringLiteral("Position: %1,%2 (screen: 0) Geometry: 1100x760")
                                   .arg((kScreenWidth - 1100) / 2)
                                   .arg((kScreenHeight - 760) / 2);

TEST_F(StartupTest, ShowsTheCentredWindowTitledCorvane) {
    Installation home;
    auto corvane = start(home, {});
    ASSERT_TRUE(waitForHome(home));
    QString geometry;
    // geometry is assigned inside the lambda, so after the wait it holds the last non-empty answer
    // for the check below.
    EXPECT_TRUE(waitUntil([&] { return !(geometry = visibleWindowGeometry(*corvane)).isEmpty(); }));
    EXPECT_TRUE(geometry.endsWith(kCentredWindow)) << geometry.toStdString();
    EXPECT_TRUE(test::readAll(home.log()).contains("] Corvane 1.0.58 запущен\n"));
    stop(*corvane);
    // Without systemd the host service cannot be managed: one line says so.
    const bool systemd = QFileInfo::exists(QStringLiteral("/run/systemd/system"));
    // count rather than contains: the line must appear exactly once without systemd and never with
    // it.
    EXPECT_EQ(test::readAll(home.log()).count("] Служба qx-host-svc: systemd не запущен — службой не управляю\n"),
              systemd ? 0 : 1);
}

// What a session manager sends at logout, Ctrl+C and a lost terminal: each
// ends the application through its quit path, with exit status 0.
TEST_F(StartupTest, TerminationSignalsEndThroughTheQuitPath) {
    // Each signal gets a fresh installation, so one run's log lines cannot satisfy the next.
    for (const auto& [number, name] : {std::pair{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}}) {
        Installation home;
        auto corvane = start(home, {"--tray"});
        ASSERT_TRUE(waitForHome(home)) << name;
        ::kill(static_cast<pid_t>(corvane->processId()), number);
        ASSERT_TRUE(corvane->waitForFinished(10000)) << name;
        EXPECT_EQ(corvane->exitStatus(), QProcess::NormalExit) << name;
        EXPECT_EQ(corvane->exitCode(), 0) << name;
        const QString line = QStringLiteral("] Получен %1 — завершаю сессии и выхожу\n").arg(name);
        EXPECT_TRUE(test::readAll(home.log()).contains(line.toUtf8())) << name;
    }
}

TEST_F(StartupTest, TrayStartStaysHiddenUntilASecondStartAsksToShow) {
    Installation home;
    auto first = start(home, {"--tray"});
    ASSERT_TRUE(waitForHome(home));
    // Gives a tray start time to wrongly show a window before checking that none is visible.
    QThread::msleep(500);
    EXPECT_TRUE(visibleWindowGeometry(*first).isEmpty());

    auto second = start(home, {});
    // The second copy is expected to exit by itself with status 0 after asking the first copy to
    // show.
    ASSERT_TRUE(second->waitForFinished(20000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(test::readAll(home.log())
                    .contains("] Уже запущена другая копия — показываю её окно и выхожу\n"));
    EXPECT_TRUE(waitUntil([&] { return !visibleWindowGeometry(*first).isEmpty(); }));
    EXPECT_EQ(first->state(), QProcess::Running);
    stop(*first);
}

TEST_F(StartupTest, TrayInsideAnotherArgumentCountsAndInstallationsRunSideBySide) {
    Installation hidden;
    Installation shown;
    // "--tray" appears only inside another argument, yet this copy is expected to stay hidden.
    auto a = start(hidden, {"--profile=x--tray"});
    auto b = start(shown, {});
    ASSERT_TRUE(waitForHome(hidden));
    ASSERT_TRUE(waitForHome(shown));
    EXPECT_TRUE(waitUntil([&] { return !visibleWindowGeometry(*b).isEmpty(); }));
    EXPECT_TRUE(visibleWindowGeometry(*a).isEmpty());
    EXPECT_EQ(a->state(), QProcess::Running);
    stop(*a);
    stop(*b);
}

}  // namespace
}  // namespace corvane
