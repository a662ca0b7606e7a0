/*
 * Tests the systemd installer against a layout inside a temporary folder. It uses a runner that
 * records each systemctl argument list instead of running it, and a temporary file in place of its
 * console output. Install is expected to write the unit and the polkit rule, then reload, enable
 * and start the service; uninstall is expected to stop, disable and reload, and to delete both
 * files. The runner's return value, failingStatus, lets a test make every systemctl call fail. The
 * last test runs real programs through runProgram to check their exit statuses.
 */
#include "service/systemd_installer_linux.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace corvane {
namespace {

class SystemdInstallerTest : public ::testing::Test {
protected:
    // Flushes and rewinds the stream, then reads it from the start, so each call returns
    // everything written so far; the position is left at the end, so later writes append.
    std::string output() {
        std::fflush(out);
        std::rewind(out);
        std::string text;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, out)) {
            text += buffer;
        }
        return text;
    }
    void TearDown() override { std::fclose(out); }

    test::TempDir dir;
    std::vector<std::vector<std::string>> commands;
    int failingStatus = 0;
    std::FILE* out = std::tmpfile();
    // Declared after dir, commands, failingStatus and out because members are built in declaration
    // order, and the installer's layout, runner and stream all refer to them.
    SystemdInstaller installer{SystemdLayout{dir.path() / "systemd", dir.path() / "polkit"},
                               [this](const std::vector<std::string>& argv) {
                                   commands.push_back(argv);
                                   return failingStatus;
                               },
                               out};
};

TEST_F(SystemdInstallerTest, InstallWritesUnitAndRuleThenEnablesAndStarts) {
    EXPECT_EQ(installer.install("/opt/corvane/qx-host-svc"), 0);
    const std::string unit = test::readFile(installer.unitPath());
    EXPECT_NE(unit.find("ExecStart=\"/opt/corvane/qx-host-svc\" run\n"), std::string::npos);
    EXPECT_NE(unit.find("Restart=always\n"), std::string::npos);
    EXPECT_NE(unit.find("WantedBy=multi-user.target"), std::string::npos);
    const std::string rule = test::readFile(installer.rulePath());
    EXPECT_NE(rule.find("\"qx-host-svc.service\""), std::string::npos);
    EXPECT_NE(rule.find("subject.local && subject.active"), std::string::npos);
    EXPECT_EQ(commands, (std::vector<std::vector<std::string>>{{"systemctl", "daemon-reload"},
                                                               {"systemctl", "enable", "qx-host-svc.service"},
                                                               {"systemctl", "start", "qx-host-svc.service"}}));
    EXPECT_EQ(output(), "Service qx-host-svc installed (auto-start, always running).\n");
}

TEST_F(SystemdInstallerTest, SpecifiersAndQuotesInThePathAreEscaped) {
    // For the path /opt/100%"x\/svc, the unit must double the percent sign to %% and
    // backslash-escape both the quote and the backslash inside the quoted ExecStart path.
    EXPECT_NE(SystemdInstaller::unitText("/opt/100%\"x\\/svc").find("ExecStart=\"/opt/100%%\\\"x\\\\/svc\" run"),
              std::string::npos);
}

// The Debian package ships these files instead of running "install"; a
// machine must end up with the same unit and rule either way.
TEST_F(SystemdInstallerTest, PackagedFilesAreWhatInstallWrites) {
    ASSERT_EQ(installer.install("/usr/bin/qx-host-svc"), 0);
    EXPECT_EQ(test::readFile(QX_HOST_SVC_PACKAGED_SYSTEMD_DIR "/qx-host-svc.service"),
              test::readFile(installer.unitPath()));
    EXPECT_EQ(test::readFile(QX_HOST_SVC_PACKAGED_SYSTEMD_DIR "/50-qx-host-svc.rules"),
              test::readFile(installer.rulePath()));
}

TEST_F(SystemdInstallerTest, SystemctlFailuresAreReportedAndInstallGoesOn) {
    failingStatus = 1;
    EXPECT_EQ(installer.install("/usr/bin/qx-host-svc"), 0);
    // Each failing call is reported as its arguments followed by the status, and install still
    // returns 0 and prints its success line.
    EXPECT_EQ(output(), "systemctl daemon-reload: 1\nsystemctl enable qx-host-svc.service: 1\n"
                        "systemctl start qx-host-svc.service: 1\n"
                        "Service qx-host-svc installed (auto-start, always running).\n");
}

TEST_F(SystemdInstallerTest, UnwritableFolderFailsWithExitCodeOne) {
    // A layout under /proc cannot be created, so writing the unit fails and install returns 1.
    SystemdInstaller blocked{SystemdLayout{"/proc/corvane-no-such-dir", dir.path()},
                             [](const std::vector<std::string>&) { return 0; }, out};
    EXPECT_EQ(blocked.install("/usr/bin/qx-host-svc"), 1);
    EXPECT_NE(output().find("(root rights required)"), std::string::npos);
}

TEST_F(SystemdInstallerTest, UninstallStopsDisablesAndRemovesBoth) {
    installer.install("/usr/bin/qx-host-svc");
    commands.clear();
    // Rewinding without truncating lets the shorter uninstall text overwrite the install text in
    // place, which leaves the tail of the install line after it; that is why the check below uses
    // find and not equality.
    output();
    std::rewind(out);
    EXPECT_EQ(installer.uninstall(), 0);
    EXPECT_FALSE(std::filesystem::exists(installer.unitPath()));
    EXPECT_FALSE(std::filesystem::exists(installer.rulePath()));
    EXPECT_EQ(commands, (std::vector<std::vector<std::string>>{{"systemctl", "stop", "qx-host-svc.service"},
                                                               {"systemctl", "disable", "qx-host-svc.service"},
                                                               {"systemctl", "daemon-reload"}}));
    EXPECT_NE(output().find("Service qx-host-svc removed.\n"), std::string::npos);
}

TEST_F(SystemdInstallerTest, UninstallWithoutServiceSaysNotFound) {
    EXPECT_EQ(installer.uninstall(), 0);
    EXPECT_TRUE(commands.empty());
    EXPECT_EQ(output(), "Service not found (2).\n");
}

TEST(RunProgramTest, ReturnsTheExitStatusWithoutAShell) {
    EXPECT_EQ(runProgram({"true"}), 0);
    EXPECT_EQ(runProgram({"false"}), 1);
    EXPECT_EQ(runProgram({"/no/such/program"}), 127);
    // Metacharacters reach the program as they are.
    EXPECT_EQ(runProgram({"test", "a;$(b)", "=", "a;$(b)"}), 0);
}

}  // namespace
}  // namespace corvane
