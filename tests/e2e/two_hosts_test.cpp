// Whole-system tests with two installations as two hosts (scripts/e2e).
#include "scenario.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using corvane::e2e::kCannotRunHere;
using corvane::e2e::runScript;
using corvane::e2e::scriptsDir;

struct HarnessState {
    std::string tag;
    std::string work;
    std::vector<pid_t> pids;
};

HarnessState readState(const std::string& path) {
    HarnessState state;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        if (name == "tag") {
            fields >> state.tag;
        } else if (name == "work") {
            fields >> state.work;
        } else if (name == "pids") {
            for (pid_t pid; fields >> pid;) {
                state.pids.push_back(pid);
            }
        }
    }
    return state;
}

bool namespaceExists(const std::string& name) { return std::filesystem::exists("/run/netns/" + name); }

class TwoHostHarness : public ::testing::TestWithParam<const char*> {};

TEST_P(TwoHostHarness, LeavesNothingBehindWhateverTheOutcome) {
    const std::string mode = GetParam();
    const std::string state = ::testing::TempDir() + "corvane_e2e_state_" + std::to_string(getpid()) + mode;
    const int code = runScript(scriptsDir() + "/harness_selftest.sh " + state + " " + mode + " 2>&1");
    if (code == kCannotRunHere) {
        GTEST_SKIP() << "the harness cannot run here (needs root, iproute2, Xvfb, xdotool)";
    }
    EXPECT_EQ(code, mode == std::string("pass") ? 0 : 1);
    const HarnessState started = readState(state);
    std::filesystem::remove(state);
    ASSERT_FALSE(started.tag.empty());
    ASSERT_EQ(started.pids.size(), 2u) << "one Xvfb per host";
    for (const char* suffix : {"-a", "-b", "-hub"}) {
        EXPECT_FALSE(namespaceExists(started.tag + suffix)) << started.tag << suffix;
    }
    for (pid_t pid : started.pids) {
        EXPECT_NE(kill(pid, 0), 0) << "process " << pid << " still runs";
    }
    EXPECT_FALSE(std::filesystem::exists(started.work));
}

INSTANTIATE_TEST_SUITE_P(Outcomes, TwoHostHarness, ::testing::Values("pass", "fail"));

using corvane::e2e::expectScenarioPasses;

TEST(TwoHostScenario, ControllerSeesAndOperatesTheHost) { expectScenarioPasses("two_hosts.sh"); }

// The own video path keeps the picture moving over a lossy link, and the
// standard path serves when the host asks for it.
TEST(TwoHostScenario, PictureOverBothVideoPathsAndALossyLink) { expectScenarioPasses("video_links.sh"); }

// A 50 MiB file up to the host and back through the file manager screen,
// operated by keyboard; the times of both ways are in the log.
TEST(TwoHostScenario, FileManagerCopiesA50MiBFileToTheHostAndBack) { expectScenarioPasses("file_transfer.sh"); }

}  // namespace
