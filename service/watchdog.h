// The service's watchdog: keeps exactly one worker process running in the
// active session, restarts it at once when it dies and replaces it when the
// active session changes. The OS parts (finding the session, starting and
// ending processes) sit behind the three small interfaces below.
#pragma once

#include "ipc/stop_signal.h"

#include <memory>
#include <optional>
#include <string>

namespace corvane {

class ServiceLog;

// The session the worker must run in. On Windows the id is the console
// session number; on Linux the logind session id, with the environment a
// worker needs to reach that session's display.
struct ActiveSession {
    std::string id;
    uint32_t uid = 0;
    std::string display;
    std::string xauthority;
    std::string runtimeDir;
};

class SessionProvider {
public:
    virtual ~SessionProvider() = default;
    // None while nobody is in front of the machine.
    virtual std::optional<ActiveSession> activeSession() = 0;
};

// One started worker. Destroying it ends a worker that still runs, so no
// worker outlives the watchdog that started it.
class WorkerProcess {
public:
    enum class Wait { Exited, Stopped, Timeout };
    virtual ~WorkerProcess() = default;
    // Waits up to ms for the process to end or the stop signal.
    virtual Wait wait(const ipc::StopSignal& stop, int ms) = 0;
    virtual void terminate() = 0;
};

class WorkerLauncher {
public:
    virtual ~WorkerLauncher() = default;
    // Starts a worker in the session and logs it; null (logged) on failure.
    virtual std::unique_ptr<WorkerProcess> spawn(const ActiveSession& session) = 0;
};

class Watchdog {
public:
    Watchdog(ServiceLog& log, SessionProvider& sessions, WorkerLauncher& launcher);
    // Runs until the stop signal is set; the worker is terminated on the way out.
    void run(const ipc::StopSignal& stop);

private:
    ServiceLog& log_;
    SessionProvider& sessions_;
    WorkerLauncher& launcher_;
};

}  // namespace corvane
