#include "service/service_modes.h"

#include "service/install_location.h"
#include "service/service_log.h"
#include "service/systemd_installer_linux.h"
#include "service/watchdog_linux.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace corvane {

namespace {

// Signal handlers carry no context; this is the one signal they set.
ipc::StopSignal* stopOnSignal = nullptr;

void onSignal(int) {
    if (stopOnSignal) {
        stopOnSignal->set();
    }
}

void setStopSignals(ipc::StopSignal& stop, std::initializer_list<int> signals) {
    stopOnSignal = &stop;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : signals) {
        sigaction(signal, &action, nullptr);
    }
}

std::string ownExecutable() {
    char path[PATH_MAX];
    const ssize_t size = readlink("/proc/self/exe", path, sizeof path - 1);
    return size > 0 ? std::string(path, size_t(size)) : std::string();
}

int runWatchdog() {
    ServiceLog log(defaultServiceLogPath());
    log.open();
    log.write("служба-сторож запускается");
    {
        ipc::StopSignal stop;
        setStopSignals(stop, {SIGTERM, SIGINT});
        LogindSessions sessions;
        ChildProcessLauncher launcher(log, {ownExecutable(), "worker"});
        Watchdog(log, sessions, launcher).run(stop);
        stopOnSignal = nullptr;
    }
    log.write("служба-сторож остановлена");
    log.close();
    return 0;
}

}  // namespace

void prepareProcess() {
    // A client that vanishes mid-write must not end the worker.
    signal(SIGPIPE, SIG_IGN);
}

int installService() {
    const std::string executable = ownExecutable();
    if (const std::string unsafe = unsafeInstallLocation(executable); !unsafe.empty()) {
        std::fprintf(stdout,
                     "Not installed: %s. Move qx-host-svc to a folder only root can change, such as /usr/local/bin.\n",
                     unsafe.c_str());
        return 1;
    }
    return SystemdInstaller(SystemdLayout{}, runProgram, stdout).install(executable);
}

int uninstallService() { return SystemdInstaller(SystemdLayout{}, runProgram, stdout).uninstall(); }

int stageUpdate() {
    std::fputs("Update not started: stage-update is for Windows installations; here the update script runs as the "
               "user\n",
               stdout);
    return 1;
}

int runService(const std::string& argument) {
    if (argument == "run") {
        return runWatchdog();
    }
    std::fputs("Not started as a service. Use: install | uninstall | console | worker\n", stdout);
    return 1;
}

void stopOnConsoleEvents(ipc::StopSignal& stop) { setStopSignals(stop, {SIGINT, SIGTERM, SIGHUP, SIGQUIT}); }

void stopOnTermination(ipc::StopSignal& stop) { setStopSignals(stop, {SIGTERM, SIGINT}); }

}  // namespace corvane
