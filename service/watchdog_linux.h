// The watchdog's Linux parts: the active session of seat0 from logind, and
// workers started as child processes with that session's display.
#pragma once

#include "service/watchdog.h"

#include <string>
#include <vector>

namespace corvane {

class LogindSessions final : public SessionProvider {
public:
    std::optional<ActiveSession> activeSession() override;

private:
    std::string cachedSession_;
    std::string cachedXauthority_;
};

class ChildProcessLauncher final : public WorkerLauncher {
public:
    // command: the program and its arguments (normally the service itself
    // and "worker").
    ChildProcessLauncher(ServiceLog& log, std::vector<std::string> command);
    std::unique_ptr<WorkerProcess> spawn(const ActiveSession& session) override;

private:
    ServiceLog& log_;
    std::vector<std::string> command_;
};

}  // namespace corvane
