#include "service/systemd_installer_linux.h"

#include "service/systemd_texts.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>

extern char** environ;

namespace corvane {

namespace {

// Where the quoted executable goes in the unit template (the package build
// fills the same slot with the installed path).
constexpr std::string_view kExecutableSlot = "@QX_HOST_SVC_EXEC@";

// ExecStart takes a double-quoted path; systemd expands '%' specifiers and
// C-style escapes inside it, so those characters are escaped.
std::string quotedForUnit(const std::string& path) {
    std::string out = "\"";
    for (const char c : path) {
        if (c == '%') {
            out += "%%";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

bool writeFile(const std::filesystem::path& path, const std::string& text, std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    std::filesystem::permissions(path, std::filesystem::perms(0644), ec);
    return true;
}

}  // namespace

SystemdInstaller::SystemdInstaller(SystemdLayout layout, CommandRunner run, std::FILE* out)
    : layout_(std::move(layout)), run_(std::move(run)), out_(out) {}

std::filesystem::path SystemdInstaller::unitPath() const { return layout_.unitDir / kUnitName; }

std::filesystem::path SystemdInstaller::rulePath() const { return layout_.polkitDir / "50-qx-host-svc.rules"; }

std::string SystemdInstaller::unitText(const std::string& executable) {
    std::string text = systemd_texts::kUnitTemplate;
    const size_t slot = text.find(kExecutableSlot);
    return text.replace(slot, kExecutableSlot.size(), quotedForUnit(executable));
}

std::string SystemdInstaller::polkitRuleText() { return systemd_texts::kPolkitRule; }

void SystemdInstaller::_systemctl(std::vector<std::string> args, bool reportFailure) {
    args.insert(args.begin(), "systemctl");
    const int status = run_(args);
    if (status != 0 && reportFailure) {
        std::string joined;
        for (size_t i = 1; i < args.size(); ++i) {
            joined += (i > 1 ? " " : "") + args[i];
        }
        std::fprintf(out_, "systemctl %s: %d\n", joined.c_str(), status);
    }
}

int SystemdInstaller::install(const std::string& executable) {
    std::string error;
    if (!writeFile(unitPath(), unitText(executable), error)) {
        std::fprintf(out_, "%s: %s (root rights required)\n", unitPath().c_str(), error.c_str());
        return 1;
    }
    if (!writeFile(rulePath(), polkitRuleText(), error)) {
        std::fprintf(out_, "%s: %s (root rights required)\n", rulePath().c_str(), error.c_str());
        return 1;
    }
    _systemctl({"daemon-reload"}, true);
    _systemctl({"enable", kUnitName}, true);
    _systemctl({"start", kUnitName}, true);
    std::fprintf(out_, "Service %s installed (auto-start, always running).\n", "qx-host-svc");
    return 0;
}

int SystemdInstaller::uninstall() {
    std::error_code ec;
    if (!std::filesystem::exists(unitPath(), ec)) {
        std::fprintf(out_, "Service not found (%d).\n", ENOENT);
        return 0;
    }
    _systemctl({"stop", kUnitName}, false);
    _systemctl({"disable", kUnitName}, false);
    for (const auto& path : {unitPath(), rulePath()}) {
        if (!std::filesystem::remove(path, ec) && ec) {
            std::fprintf(out_, "%s: %s\n", path.c_str(), ec.message().c_str());
        }
    }
    _systemctl({"daemon-reload"}, true);
    std::fprintf(out_, "Service %s removed.\n", "qx-host-svc");
    return 0;
}

int runProgram(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
        return 127;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return 127;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace corvane
