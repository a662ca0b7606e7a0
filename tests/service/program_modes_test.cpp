// The qx-host-svc executable itself: its usage line, console mode serving
// the pipe until it is interrupted, and the worker ending when its session's
// X server goes away.
#include "plugin/host_client/host_pipe_client.h"
#include "service/run_engine.h"

#include "spawned_child.h"
#include "temp_dir.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace corvane {
namespace {

using namespace std::chrono_literals;

TEST(ProgramModesTest, UnknownModePrintsUsageAndExitsWithOne) {
    test::TempDir dir;
    for (const char* mode : {"bogus", "Install"}) {
        const pid_t child = test::spawnChild({QX_HOST_SVC_PATH, mode}, {}, dir.file("out.txt"));
        EXPECT_EQ(test::waitForExit(child), 1);
        EXPECT_EQ(test::readFile(dir.file("out.txt")),
                  "Not started as a service. Use: install | uninstall | console | worker\n");
    }
}

// qx-host-svc run in one mode on a private Xvfb, with its pipe and log in a
// temporary folder, and a client connected to its pipe.
class ServiceProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xvfb.running()) {
            GTEST_SKIP() << "Xvfb could not be started";
        }
    }
    void run(const char* mode) {
        child = test::spawnChild(
            {QX_HOST_SVC_PATH, mode},
            {"CORVANE_PIPE_PATH=" + pipe, "CORVANE_SERVICE_LOG=" + log, "DISPLAY=" + xvfb.display()},
            dir.file("out.txt"));
        for (int i = 0; i < 300 && !client.connect(); ++i) {
            std::this_thread::sleep_for(10ms);
        }
    }

    test::Xvfb xvfb{640, 480};
    test::TempDir dir;
    const std::string pipe = dir.file("pipe.sock");
    const std::string log = dir.file("logs/service.log");
    HostPipeClient client{pipe};
    pid_t child = -1;
};

TEST_F(ServiceProgramTest, ConsoleModeServesThePipeUntilInterrupted) {
    run("console");
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.request("ping", "", 1200), R"({"id":1,"ok":true,"pong":true})");
    EXPECT_EQ(client.request("start", "", 15000), R"({"id":2,"ok":true,"width":640,"height":480})");
    client.close();
    kill(child, SIGINT);
    EXPECT_EQ(test::waitForExit(child), 0);
    EXPECT_EQ(test::readFile(dir.file("out.txt")), "qx-host-svc: console mode. Ctrl+C to exit.\n");
    const std::string text = test::readFile(log);
    for (const char* line : {"===== старт службы ", "движок запускается (follow_desktop=0)", "IPC: клиент подключился",
                             "CONTROL id=1 cmd=ping", "захват запущен: 640x480, 30 fps, 15000000 бит/с, кодировщик ",
                             "IPC: клиент отключился", "движок останавливается",
                             "движок остановлен"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
}

// The worker learns of the loss by itself, also while it captures and while a
// client is connected, and ends in order with its own status (the watchdog
// then starts the next worker); Xlib must not end it from a thread.
TEST_F(ServiceProgramTest, WorkerEndsInOrderWhenItsXServerGoesAway) {
    run("worker");
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.request("start", "", 15000), R"({"id":1,"ok":true,"width":640,"height":480})");

    xvfb.stop();
    // A character goes through XTEST on the lost server.
    client.sendInput(R"({"t":"k","ch":1081,"d":true})");
    EXPECT_EQ(test::waitForExit(child), kDisplayLostExitCode);
    client.close();
    const std::string text = test::readFile(log);
    const size_t lost = text.find("X-сервер сессии пропал — движок завершается");
    const size_t stopping = text.find("движок останавливается");
    const size_t stopped = text.find("движок остановлен");
    ASSERT_NE(lost, std::string::npos) << text;
    EXPECT_LT(lost, stopping) << text;
    EXPECT_NE(stopped, std::string::npos) << text;
}

}  // namespace
}  // namespace corvane
