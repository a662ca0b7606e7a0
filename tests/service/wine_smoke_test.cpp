// The Windows build of the service under wine: console mode serves the named
// pipe (overlapped I/O, SDDL DACL) and answers qx-host-svc-probe; "run" from a
// console prints the usage line; the staging of an update folder copies
// through handles and refuses hard links (wine shows Unix symbolic links as
// the files they point to, so links are the Linux tests' part). Skipped when
// the cross build or wine is absent.
#include "spawned_child.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>

// The test's own environment, copied into the children's environment in SetUp.
extern char** environ;

namespace corvane {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path kServiceDir = CORVANE_MINGW_SERVICE_DIR;
const std::filesystem::path kWine = "/usr/lib/wine/wine64";
const std::filesystem::path kWineserver = "/usr/lib/wine/wineserver";

class WineTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kServiceDir / "qx-host-svc.exe") ||
            !std::filesystem::exists(kServiceDir / "qx-host-svc-probe.exe") ||
            !std::filesystem::exists(kServiceDir / "update-staging-probe.exe")) {
            GTEST_SKIP() << "no Windows build in " << kServiceDir << " (cmake --preset mingw && cmake --build --preset mingw)";
        }
        if (!std::filesystem::exists(kWine)) {
            GTEST_SKIP() << "wine64 is not installed";
        }
        // Every variable of the test's environment is passed on except WINEPREFIX and WINEDEBUG,
        // which are then set to this build's prefix and to turn off wine's debug channels.
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            if (text.rfind("WINEPREFIX=", 0) != 0 && text.rfind("WINEDEBUG=", 0) != 0) {
                env.push_back(text);
            }
        }
        // Kept in the build folder: creating a prefix takes most of a minute.
        env.push_back("WINEPREFIX=" + std::string(CORVANE_WINE_PREFIX));
        env.push_back("WINEDEBUG=-all");
    }
    void TearDown() override {
        // The console-mode service is killed and reaped first, then wineserver -k ends the
        // prefix's wine processes; env stays empty only when SetUp skipped early, in which case
        // wine was never started.
        if (server > 0) {
            kill(server, SIGKILL);
            waitpid(server, nullptr, 0);
        }
        if (!env.empty()) {
            run({kWineserver.string(), "-k"}, dir.file("ignored.txt"));
        }
    }

    pid_t start(std::vector<std::string> args, const std::string& outPath) {
        // Standard error of wine and its programs is discarded, and only standard output goes to
        // the given file.
        return test::spawnChild(std::move(args), env, outPath, test::ChildStderr::discarded);
    }
    int run(std::vector<std::string> args, const std::string& outPath) {
        return test::waitForExit(start(std::move(args), outPath));
    }
    std::string exe(const char* name) { return (kServiceDir / name).string(); }
    // The same folder as wine's programs see it.
    static std::string windowsPath(const std::filesystem::path& path) {
        // Wine maps drive Z: to the Unix root, so /tmp/x/protected becomes Z:\tmp\x\protected.
        std::string text = "Z:" + path.string();
        std::replace(text.begin(), text.end(), '/', '\\');
        return text;
    }
    // Console output of Windows programs is in text mode: "\n" becomes "\r\n".
    std::string output(const char* name) {
        std::string text = test::readFile(dir.file(name));
        std::erase(text, '\r');
        return text;
    }

    test::TempDir dir;
    std::vector<std::string> env;
    pid_t server = -1;
};

TEST_F(WineTest, RunOutsideTheServiceManagerPrintsUsage) {
    EXPECT_EQ(run({kWine.string(), exe("qx-host-svc.exe"), "run"}, dir.file("out.txt")), 1);
    EXPECT_EQ(output("out.txt"),
              "Not started as a service. Use: install | uninstall | console | worker\n");
}

TEST_F(WineTest, ConsoleModeAnswersOverTheNamedPipe) {
    server = start({kWine.string(), exe("qx-host-svc.exe"), "console"}, dir.file("console.txt"));
    int status = 2;
    // Retries once a second, up to 120 times, while the probe exits with 2, giving wine and the
    // service time to come up; any other status ends the wait and must be 0.
    for (int attempt = 0; attempt < 120 && status == 2; ++attempt) {
        status = run({kWine.string(), exe("qx-host-svc-probe.exe"), "ping"}, dir.file("ping.txt"));
        if (status == 2) {
            std::this_thread::sleep_for(1s);
        }
    }
    ASSERT_EQ(status, 0);
    EXPECT_EQ(output("ping.txt"), "{\"id\":1,\"ok\":true,\"pong\":true}\n");
    // An unknown command must exit with 1 and print the service's error reply.
    EXPECT_EQ(run({kWine.string(), exe("qx-host-svc-probe.exe"), "bogus"}, dir.file("bogus.txt")), 1);
    EXPECT_EQ(output("bogus.txt"), "{\"id\":1,\"ok\":false,\"error\":\"неизвестная команда\"}\n");
    EXPECT_EQ(output("console.txt"), "qx-host-svc: console mode. Ctrl+C to exit.\n");
}

TEST_F(WineTest, UpdateStagingCopiesPlainFilesAndRefusesHardLinks) {
    namespace fs = std::filesystem;
    const fs::path update = dir.path() / "corvane_update_ab12";
    const fs::path parent = dir.path() / "protected";
    fs::create_directories(update / "extract/Corvane/sub");
    fs::create_directories(parent);
    std::ofstream(update / "update.bat", std::ios::binary) << "@echo off\r\n";
    std::ofstream(update / "extract/Corvane/sub/big.bin", std::ios::binary) << std::string(300 * 1024, 'b');
    std::ofstream(dir.path() / "elsewhere.txt") << "elsewhere";
    // A second name for a file outside the update folder, which staging must refuse.
    fs::create_hard_link(dir.path() / "elsewhere.txt", update / "extract/second-name.txt");

    const std::string probe = exe("update-staging-probe.exe");
    // The refusal must name the offending entry, stage nothing and leave the source in place.
    ASSERT_EQ(run({kWine.string(), probe, windowsPath(update), windowsPath(parent)}, dir.file("refused.txt")), 1);
    EXPECT_NE(output("refused.txt").find("second-name.txt: a link, junction or hard-linked file, refused"),
              std::string::npos)
        << output("refused.txt");
    EXPECT_TRUE(fs::is_empty(parent));
    EXPECT_TRUE(fs::exists(update / "update.bat"));

    fs::remove(update / "extract/second-name.txt");
    // With the hard link removed, the same call must succeed and remove the source folder.
    ASSERT_EQ(run({kWine.string(), probe, windowsPath(update), windowsPath(parent)}, dir.file("staged.txt")), 0)
        << output("staged.txt");
    EXPECT_FALSE(fs::exists(update));
    // Only the first entry in the parent is examined: its name must start with corvane-update-,
    // and its files must match byte for byte, including the \r\n line end and the 300 KiB file.
    const fs::directory_iterator staged(parent);
    ASSERT_NE(staged, fs::directory_iterator());
    const fs::path copy = staged->path();
    EXPECT_EQ(copy.filename().string().rfind("corvane-update-", 0), 0u);
    EXPECT_EQ(test::readFile(copy / "update.bat"), "@echo off\r\n");
    EXPECT_EQ(test::readFile(copy / "extract/Corvane/sub/big.bin"), std::string(300 * 1024, 'b'));
}

}  // namespace
}  // namespace corvane
