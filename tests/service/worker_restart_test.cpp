// The host service's worker killed while it captures for the plug-in: the
// real watchdog starts the real qx-host-svc worker again, and the plug-in's
// capture resumes in the new worker without being started again.
#include "capture/capture_engine.h"
#include "plugin/host_client/host_pipe_client.h"
#include "plugin/video/capture_control.h"
#include "service/service_log.h"
#include "service/watchdog.h"
#include "service/watchdog_linux.h"

#include "fixed_session.h"
#include "temp_dir.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <thread>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The key frames that reached the plug-in's sink (on the pipe's reader thread).
class KeyFrames {
public:
    // Only key frames are counted; other frames leave the count and the waiters alone. Waiters on
    // the test thread are woken from the pipe's reader thread under the same mutex.
    void add(bool key) {
        if (key) {
            std::lock_guard lock(mutex_);
            ++count_;
            changed_.notify_all();
        }
    }
    // Read under the lock because add runs on the pipe's reader thread.
    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }
    // True as soon as more than `count` key frames have arrived, false once `limit` passes without
    // that. With a 0 ms limit it only checks the current count, because wait_for with a predicate
    // tests it before waiting.
    bool waitForMoreThan(int count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return count_ > count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

// Polls `done` every `step` until it holds. `done` is tested before the deadline, so even a zero
// limit calls it once, and a late success still counts. Returns false only when the deadline has
// passed with `done` still false.
template <class Condition>
bool waitUntil(Condition done, std::chrono::milliseconds limit, std::chrono::milliseconds step = 10ms) {
    for (const auto end = Clock::now() + limit; !done(); std::this_thread::sleep_for(step)) {
        if (Clock::now() > end) {
            return false;
        }
    }
    return true;
}

// Re-reads the whole log on every call and returns the pids in the order their lines were written,
// so element 0 is the first worker started.
std::vector<pid_t> startedWorkers(const std::string& log) {
    const std::string text = test::readFile(log);
    // Compiled once. Group 1 captures the pid's digits.
    static const std::regex line("рабочий процесс запущен: pid (\\d+)");
    std::vector<pid_t> pids;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it) {
        pids.push_back(pid_t(std::stol((*it)[1])));
    }
    return pids;
}

class WorkerRestartTest : public ::testing::Test {
protected:
    // The environment is set before the watchdog thread starts, so every worker it launches
    // inherits both paths. A skip here still runs TearDown, which is why TearDown checks joinable.
    void SetUp() override {
        if (!xvfb.running()) {
            GTEST_SKIP() << "Xvfb could not be started";
        }
        // The watchdog hands these to the workers it starts.
        setenv("CORVANE_PIPE_PATH", pipe.c_str(), 1);
        setenv("CORVANE_SERVICE_LOG", dir.file("worker.log").c_str(), 1);
        watchdogLog.open();
        watching = std::thread([this] { watchdog.run(stop); });
    }
    void TearDown() override {
        // Stop is set before the join, or run would never return.
        stop.set();
        if (watching.joinable()) {
            watching.join();
        }
        unsetenv("CORVANE_PIPE_PATH");
        unsetenv("CORVANE_SERVICE_LOG");
    }

    // Members are built in declaration order. The session needs the display and directory, and the
    // launcher and watchdog take watchdogLog, so they must stay below them.
    test::Xvfb xvfb{640, 480};
    test::TempDir dir;
    const std::string pipe = dir.file("pipe.sock");
    const std::string watchdogLogPath = dir.file("watchdog.log");
    ServiceLog watchdogLog{watchdogLogPath};
    test::FixedSession session{ActiveSession{"1", 0, xvfb.display(), "", dir.path().string()}};
    ChildProcessLauncher launcher{watchdogLog, {QX_HOST_SVC_PATH, "worker"}};
    Watchdog watchdog{watchdogLog, session, launcher};
    ipc::StopSignal stop;
    std::thread watching;
};

TEST_F(WorkerRestartTest, CaptureResumesInTheNewWorkerWithAKeyFrame) {
    HostPipeClient service(pipe);
    CaptureEngine engine;
    KeyFrames keys;
    CaptureControl capture(service, engine, [&keys](std::vector<uint8_t>, bool key) { keys.add(key); });
    // Retried until the watchdog's first worker listens on the pipe. On timeout the watchdog log
    // explains why.
    ASSERT_TRUE(waitUntil([&] { return service.connect(); }, 15s)) << test::readFile(watchdogLogPath);
    const CaptureStartResult started = capture.start(30, 2'000'000, 0, false);
    ASSERT_TRUE(started.ok) << started.error;
    ASSERT_TRUE(capture.hostViaService());
    ASSERT_TRUE(keys.waitForMoreThan(0, 10s)) << "no key frame from the first worker";

    // at(0) throws if no start line has been logged yet.
    const pid_t first = startedWorkers(watchdogLogPath).at(0);
    const auto killed = Clock::now();
    kill(first, SIGKILL);
    // The restart counts once a second start line appears in the log.
    ASSERT_TRUE(waitUntil([&] { return startedWorkers(watchdogLogPath).size() >= 2; }, 5s))
        << test::readFile(watchdogLogPath);
    const auto restartedAfter = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killed);
    std::printf("new worker %lld ms after the kill\n", static_cast<long long>(restartedAfter.count()));
    // Frames in flight from the first worker are in by the time its pipe has broken.
    ASSERT_TRUE(waitUntil([&] { return !service.connected(); }, 5s));
    const int keysBefore = keys.count();

    // Nothing but the calls a running session makes anyway: the host asks
    // for the statistics every second.
    const auto resuming = Clock::now();
    // At most 15 rounds, each with one stats call and a wait of up to 1 s. The 0 ms check ends the
    // loop as soon as a new key frame is already in.
    for (int second = 0; second < 15 && !keys.waitForMoreThan(keysBefore, 0ms); ++second) {
        capture.stats();
        keys.waitForMoreThan(keysBefore, 1s);
    }
    ASSERT_GT(keys.count(), keysBefore) << "the capture did not resume in the new worker\n"
                                        << test::readFile(dir.file("worker.log"));
    std::printf("key frame from the new worker %lld ms after its start\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - resuming).count()));
    EXPECT_TRUE(capture.hostViaService());
    EXPECT_TRUE(service.connected());
    capture.stop();
}

}  // namespace
}  // namespace corvane
