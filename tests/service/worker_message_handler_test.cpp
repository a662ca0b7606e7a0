/*
 * Tests two parts of the worker's support code. WorkerMessageHandler is fed input records under a
 * clock that the test moves by hand, and the tests count how often it asks the desktop switcher to
 * recheck: moves are throttled, other events are not. ServiceLog is checked for its banner, its
 * time-stamped printf-style lines, the writes it drops while closed, and the permissions and
 * append behaviour of its file.
 */
#include "service/worker_message_handler.h"

#include "service/host_input_injector.h"
#include "service/service_log.h"

#include "fakes.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace corvane {
namespace {

using namespace std::chrono_literals;

class DesktopRecheckTest : public ::testing::Test {
protected:
    // Passes the bytes of the JSON text as an Input message. No reply is expected; the reply
    // callback accepts anything.
    void input(const std::string& text) {
        handler.handle(ipc::MsgType::Input, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }

    test::TempDir dir;
    ServiceLog log{dir.file("service.log")};
    test::FakeCapture capture;
    test::RecordingInputSink sink;
    HostInputInjector injector{sink, log};
    test::CountingDesktopSwitcher desktop;
    // The clock starts 10 hours past the epoch and moves only when a test adds to now, which the
    // handler reads through its last constructor argument.
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point() + 10h;
    WorkerMessageHandler handler{capture, injector, &desktop, log,
                                 [](ipc::MsgType, const std::string&) { return true; }, [this] { return now; }};
};

TEST_F(DesktopRecheckTest, MovesRecheckAtMostEvery250Ms) {
    const std::string move = R"({"t":"m","x":0.5,"y":0.5})";
    input(move);  // the first event always checks
    EXPECT_EQ(desktop.calls, 1);
    // After these 25 moves the clock stands exactly 250 ms past the first check and no recheck has
    // happened. The next 10 ms step, to 260 ms, triggers the second check, so the gap must exceed
    // 250 ms.
    for (int i = 0; i < 25; ++i) {  // one second of moves, 10 ms apart
        now += 10ms;
        input(move);
    }
    EXPECT_EQ(desktop.calls, 1);
    now += 10ms;
    input(move);
    EXPECT_EQ(desktop.calls, 2);
    // Throttling only skips the recheck: all 27 moves (1 + 25 + 1) still reach the sink.
    EXPECT_EQ(sink.take().size(), 27u);
}

// The events are 1 ms apart, yet the key and the button each recheck right after a move did, which
// gives three calls.
TEST_F(DesktopRecheckTest, EveryOtherEventRechecksFirst) {
    input(R"({"t":"m","x":0.5,"y":0.5})");
    now += 1ms;
    input(R"({"t":"k","vk":65,"d":true})");
    now += 1ms;
    input(R"({"t":"b","b":0,"d":true})");
    EXPECT_EQ(desktop.calls, 3);
}

TEST(ServiceLogTest, WritesBannerAndTimePrefixedLinesAndIgnoresWritesWhenClosed) {
    test::TempDir dir;
    // The nested directory does not exist yet; the log must create it when it opens.
    const auto path = dir.path() / "nested" / "service.log";
    ServiceLog log(path);
    log.write("before open");
    log.open();
    log.open();  // no second banner
    log.write("CONTROL id=%lld cmd=%s", 5LL, "ping");
    log.close();
    log.write("after close");
    const std::string text = test::readFile(path);
    // The pattern anchors the whole file: a leading newline, one banner with date and time, then
    // one line stamped to the millisecond. Nothing from the write before open or the write after
    // close may appear.
    EXPECT_TRUE(std::regex_match(text, std::regex("\n===== старт службы \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d =====\n"
                                                  "\\d\\d:\\d\\d:\\d\\d\\.\\d{3} CONTROL id=5 cmd=ping\n")))
        << text;
}

TEST(ServiceLogTest, TheLogIsForItsOwnerAndGroupOnly) {
    test::TempDir dir;
    const auto fresh = dir.path() / "fresh.log";
    const auto older = dir.path() / "older.log";
    std::ofstream(older) << "line of an older version\n";
    // The older file starts with every permission bit set. Opening must narrow it to owner
    // read-write plus group read (0640) while keeping its contents.
    std::filesystem::permissions(older, std::filesystem::perms::all);
    for (const auto& path : {fresh, older}) {
        ServiceLog log(path);
        log.open();
        log.close();
        const auto perms = std::filesystem::status(path).permissions();
        EXPECT_EQ(perms & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                      std::filesystem::perms::group_read)
            << path;
    }
    // rfind at position 0 checks that the old line still begins the file.
    EXPECT_EQ(test::readFile(older).rfind("line of an older version\n", 0), 0u) << "appended, not replaced";
}

}  // namespace
}  // namespace corvane
