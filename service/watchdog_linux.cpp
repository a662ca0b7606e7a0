#include "service/watchdog_linux.h"

#include "ipc/unique_fd.h"
#include "service/service_log.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-login.h>
#include <unistd.h>

namespace corvane {

namespace {

constexpr int kGraceMs = 500;

std::string takeString(char* text) {
    std::string value = text ? text : "";
    std::free(text);
    return value;
}

std::string xauthorityOf(pid_t pid) {
    std::ifstream environ("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    const std::string block((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
    size_t start = 0;
    while (start < block.size()) {
        size_t end = block.find('\0', start);
        if (end == std::string::npos) {
            end = block.size();
        }
        if (block.compare(start, 11, "XAUTHORITY=") == 0) {
            return block.substr(start + 11, end - start - 11);
        }
        start = end + 1;
    }
    return {};
}

// The session's leader as logind records it (this systemd's sd-login has no
// call for it); 0 when unknown.
pid_t sessionLeader(const std::string& session) {
    if (session.empty() || session.find('/') != std::string::npos) {
        return 0;
    }
    std::ifstream record("/run/systemd/sessions/" + session);
    for (std::string line; std::getline(record, line);) {
        if (line.rfind("LEADER=", 0) == 0) {
            pid_t pid = 0;
            const char* first = line.data() + 7;
            const auto result = std::from_chars(first, line.data() + line.size(), pid);
            return result.ec == std::errc() ? pid : 0;
        }
    }
    return 0;
}

// Whether the file can be the session's X authority: a plain file (no link)
// of the session's user or of root (a display manager's greeter).
bool trustedAuthorityFile(const std::string& path, uid_t uid) {
    struct stat info {};
    return !path.empty() && path.front() == '/' && lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           (info.st_uid == uid || info.st_uid == 0);
}

// XAUTHORITY of the session: from the environment of the session's leader
// (which the display manager started), else where GDM keeps it for the
// greeter and Xorg sessions. Never from any other process of the session: a
// program the user runs may set its own, and the worker runs as root.
std::string findXauthority(const std::string& session, uid_t uid) {
    if (const pid_t leader = sessionLeader(session); leader > 0) {
        if (std::string value = xauthorityOf(leader); trustedAuthorityFile(value, uid)) {
            return value;
        }
    }
    const std::string gdm = "/run/user/" + std::to_string(uid) + "/gdm/Xauthority";
    return trustedAuthorityFile(gdm, uid) ? gdm : std::string();
}

class ChildProcess final : public WorkerProcess {
public:
    ChildProcess(pid_t pid, ipc::UniqueFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
    ~ChildProcess() override {
        if (!reaped_) {
            terminate();
        }
    }

    Wait wait(const ipc::StopSignal& stop, int ms) override {
        pollfd fds[2] = {{pidfd_.get(), POLLIN, 0}, {int(stop.nativeHandle()), POLLIN, 0}};
        const int rc = poll(fds, 2, ms);
        if (rc > 0 && fds[1].revents) {
            return Wait::Stopped;
        }
        if (rc > 0 && fds[0].revents) {
            reap();
            return Wait::Exited;
        }
        return Wait::Timeout;
    }

    // A polite SIGTERM lets the worker release held input and close its
    // socket; one that does not go in time is killed.
    void terminate() override {
        if (reaped_) {
            return;
        }
        kill(pid_, SIGTERM);
        pollfd fd{pidfd_.get(), POLLIN, 0};
        if (poll(&fd, 1, kGraceMs) <= 0) {
            kill(pid_, SIGKILL);
        }
        reap();
    }

private:
    void reap() {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
    }

    pid_t pid_;
    ipc::UniqueFd pidfd_;
    bool reaped_ = false;
};

}  // namespace

std::optional<ActiveSession> LogindSessions::activeSession() {
    char* id = nullptr;
    uid_t uid = 0;
    if (sd_seat_get_active("seat0", &id, &uid) < 0 || !id) {
        std::free(id);
        return std::nullopt;
    }
    ActiveSession session;
    session.id = takeString(id);
    session.uid = uid;
    char* display = nullptr;
    if (sd_session_get_display(session.id.c_str(), &display) >= 0) {
        session.display = takeString(display);
    }
    // The search walks /proc, so it runs once per session, not every second.
    if (session.id != cachedSession_) {
        cachedSession_ = session.id;
        cachedXauthority_ = findXauthority(session.id, uid);
    }
    session.xauthority = cachedXauthority_;
    session.runtimeDir = "/run/user/" + std::to_string(uid);
    return session;
}

ChildProcessLauncher::ChildProcessLauncher(ServiceLog& log, std::vector<std::string> command)
    : log_(log), command_(std::move(command)) {}

std::unique_ptr<WorkerProcess> ChildProcessLauncher::spawn(const ActiveSession& session) {
    std::vector<std::string> environment = {"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
                                            "XDG_SESSION_ID=" + session.id, "XDG_RUNTIME_DIR=" + session.runtimeDir};
    if (!session.display.empty()) {
        environment.push_back("DISPLAY=" + session.display);
    }
    if (!session.xauthority.empty()) {
        environment.push_back("XAUTHORITY=" + session.xauthority);
    }
    // Where the log and the pipe live is the service's choice; the worker follows.
    for (const char* name : {"CORVANE_SERVICE_LOG", "CORVANE_PIPE_PATH"}) {
        if (const char* value = std::getenv(name)) {
            environment.push_back(std::string(name) + "=" + value);
        }
    }
    std::vector<char*> argv;
    for (std::string& arg : command_) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigfillset(&defaults);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], nullptr, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        log_.write("SpawnWorker: posix_spawn %d (сессия %s)", rc, session.id.c_str());
        return nullptr;
    }
    ipc::UniqueFd pidfd(int(syscall(SYS_pidfd_open, pid, 0)));
    if (!pidfd.valid()) {
        const int error = errno;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        log_.write("SpawnWorker: pidfd_open %d (сессия %s)", error, session.id.c_str());
        return nullptr;
    }
    log_.write("рабочий процесс запущен: pid %lu, сессия %s", static_cast<unsigned long>(pid), session.id.c_str());
    return std::make_unique<ChildProcess>(pid, std::move(pidfd));
}

}  // namespace corvane
