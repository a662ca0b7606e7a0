// The watchdog's Windows parts: the active console session and workers
// started with the service's own token moved into that session.
#pragma once

#include "service/watchdog.h"

namespace corvane {

class ConsoleSessions final : public SessionProvider {
public:
    std::optional<ActiveSession> activeSession() override;
};

class SessionWorkerLauncher final : public WorkerLauncher {
public:
    explicit SessionWorkerLauncher(ServiceLog& log) : log_(log) {}
    // SpawnWorker: "<exe>" worker, as SYSTEM in the session, on WinSta0\Default.
    std::unique_ptr<WorkerProcess> spawn(const ActiveSession& session) override;

private:
    ServiceLog& log_;
};

}  // namespace corvane
