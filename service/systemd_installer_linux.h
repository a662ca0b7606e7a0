// "install" and "uninstall" on Linux: a systemd unit that runs the service
// with "run" and restarts it always, plus a polkit rule that lets the active
// local user start and stop it (what the service DACL grants on Windows).
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace corvane {

inline constexpr const char* kUnitName = "qx-host-svc.service";

struct SystemdLayout {
    std::filesystem::path unitDir = "/etc/systemd/system";
    std::filesystem::path polkitDir = "/etc/polkit-1/rules.d";
};

class SystemdInstaller {
public:
    // Runs a program without a shell and returns its exit status.
    using CommandRunner = std::function<int(const std::vector<std::string>& argv)>;

    SystemdInstaller(SystemdLayout layout, CommandRunner run, std::FILE* out);

    // 0 on success, 1 when the files cannot be written.
    int install(const std::string& executable);
    // 0 also when the service is not installed.
    int uninstall();

    static std::string unitText(const std::string& executable);
    static std::string polkitRuleText();

    std::filesystem::path unitPath() const;
    std::filesystem::path rulePath() const;

private:
    void _systemctl(std::vector<std::string> args, bool reportFailure);

    SystemdLayout layout_;
    CommandRunner run_;
    std::FILE* out_;
};

// posix_spawnp and wait; 127 when the program cannot be started.
int runProgram(const std::vector<std::string>& argv);

}  // namespace corvane
