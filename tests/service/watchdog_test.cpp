// The Linux watchdog with a scripted session provider and real child
// processes standing in for the worker.
#include "service/service_log.h"
#include "service/watchdog.h"
#include "service/watchdog_linux.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <mutex>
#include <regex>
#include <thread>

namespace corvane {
namespace {

using namespace std::chrono_literals;

// Serves whatever session set stored last, under a mutex, because the watchdog thread reads it
// while the test changes it; an empty optional means no active session.
class ScriptedSessions final : public SessionProvider {
public:
    std::optional<ActiveSession> activeSession() override {
        std::lock_guard lock(mutex_);
        return session_;
    }
    void set(std::optional<std::string> id) {
        std::lock_guard lock(mutex_);
        session_.reset();
        if (id) {
            session_ = ActiveSession{*id, 0, "", "", "/tmp"};
        }
    }

private:
    std::mutex mutex_;
    std::optional<ActiveSession> session_;
};

class WatchdogTest : public ::testing::Test {
protected:
    void SetUp() override { log.open(); }
    // Stopping and joining here keeps the watchdog thread from outliving the members it uses; a
    // std::thread that is still joinable when destroyed would end the program.
    void TearDown() override {
        stop.set();
        if (thread.joinable()) {
            thread.join();
        }
    }
    void startWatchdog() {
        thread = std::thread([this] { watchdog.run(stop); });
    }

    // Pids of the "рабочий процесс запущен" lines so far, with their session.
    std::vector<std::pair<pid_t, std::string>> started() {
        // Rereads the whole log on every call, so the result holds every start logged so far, in
        // order.
        const std::string text = test::readFile(log.path());
        static const std::regex line("рабочий процесс запущен: pid (\\d+), сессия (\\S+)");
        std::vector<std::pair<pid_t, std::string>> result;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it) {
            result.emplace_back(pid_t(std::stol((*it)[1])), (*it)[2]);
        }
        return result;
    }
    bool waitForStarts(size_t count) {
        // Polls every 10 ms for up to 500 rounds, about five seconds.
        for (int i = 0; i < 500 && started().size() < count; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        return started().size() >= count;
    }
    // Signal 0 only checks that the pid exists; an unreaped child would still count, so false
    // means the child was also reaped.
    static bool alive(pid_t pid) { return kill(pid, 0) == 0; }

    test::TempDir dir;
    ServiceLog log{dir.file("service.log")};
    ScriptedSessions sessions;
    ChildProcessLauncher launcher{log, {"/bin/sleep", "600"}};
    Watchdog watchdog{log, sessions, launcher};
    ipc::StopSignal stop;
    std::thread thread;
};

TEST_F(WatchdogTest, KilledWorkerIsRestartedAtOnce) {
    sessions.set("1");
    startWatchdog();
    ASSERT_TRUE(waitForStarts(1));
    const pid_t first = started()[0].first;
    // After the SIGKILL, a second start line for the same session must follow, with a new pid that
    // is alive.
    kill(first, SIGKILL);
    ASSERT_TRUE(waitForStarts(2));
    const auto starts = started();
    EXPECT_NE(starts[1].first, first);
    EXPECT_EQ(starts[1].second, "1");
    EXPECT_TRUE(alive(starts[1].first));
    const std::string text = test::readFile(log.path());
    EXPECT_NE(text.find("рабочий процесс завершился — перезапуск"), std::string::npos);
}

TEST_F(WatchdogTest, SessionChangeReplacesTheWorker) {
    sessions.set("1");
    startWatchdog();
    ASSERT_TRUE(waitForStarts(1));
    const pid_t first = started()[0].first;
    sessions.set("c2");
    ASSERT_TRUE(waitForStarts(2));
    EXPECT_EQ(started()[1].second, "c2");
    EXPECT_FALSE(alive(first));  // terminated and reaped before the new one started
    EXPECT_NE(test::readFile(log.path()).find("активная сессия сменилась 1 -> c2, перезапуск рабочего процесса"),
              std::string::npos);
}

TEST_F(WatchdogTest, NoSessionNoWorkerThenStartsWhenOneAppears) {
    sessions.set(std::nullopt);
    startWatchdog();
    // Waits 300 ms, during which no worker may start while no session exists.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(started().empty());
    sessions.set("3");
    ASSERT_TRUE(waitForStarts(1));
    EXPECT_EQ(started()[0].second, "3");
}

TEST_F(WatchdogTest, StopEndsTheLoopAndTheWorker) {
    sessions.set("1");
    startWatchdog();
    ASSERT_TRUE(waitForStarts(1));
    const pid_t worker = started()[0].first;
    stop.set();
    thread.join();
    EXPECT_FALSE(alive(worker));
}

TEST_F(WatchdogTest, FailedSpawnIsLoggedAndRetried) {
    // The program path lies inside the temporary folder and does not exist, so every spawn fails.
    ChildProcessLauncher broken{log, {dir.file("no-such-program")}};
    Watchdog failing{log, sessions, broken};
    sessions.set("1");
    thread = std::thread([&] { failing.run(stop); });
    // Polls every 10 ms for up to 300 rounds until the spawn failure appears in the log.
    for (int i = 0; i < 300 && test::readFile(log.path()).find("SpawnWorker:") == std::string::npos; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_NE(test::readFile(log.path()).find("SpawnWorker: posix_spawn 2 (сессия 1)"), std::string::npos);
    stop.set();  // the watchdog must end before its launcher goes out of scope
    thread.join();
}

}  // namespace
}  // namespace corvane
