#include "service/watchdog.h"

#include "service/service_log.h"

namespace corvane {

namespace {

constexpr int kRetryMs = 2000;
constexpr int kPollMs = 1000;

}  // namespace

Watchdog::Watchdog(ServiceLog& log, SessionProvider& sessions, WorkerLauncher& launcher)
    : log_(log), sessions_(sessions), launcher_(launcher) {}

void Watchdog::run(const ipc::StopSignal& stop) {
    std::unique_ptr<WorkerProcess> worker;
    std::string workerSession;
    while (!stop.isSet()) {
        const std::optional<ActiveSession> session = sessions_.activeSession();
        if (!session) {
            if (stop.waitFor(kRetryMs)) {
                break;
            }
            continue;
        }
        if (worker && session->id != workerSession) {
            log_.write("активная сессия сменилась %s -> %s, перезапуск рабочего процесса", workerSession.c_str(),
                       session->id.c_str());
            worker->terminate();
            worker.reset();
        }
        if (!worker) {
            worker = launcher_.spawn(*session);
            if (!worker) {
                if (stop.waitFor(kRetryMs)) {
                    break;
                }
                continue;
            }
            workerSession = session->id;
        }
        const WorkerProcess::Wait result = worker->wait(stop, kPollMs);
        if (result == WorkerProcess::Wait::Stopped) {
            break;
        }
        if (result == WorkerProcess::Wait::Exited) {
            log_.write("рабочий процесс завершился — перезапуск");
            worker.reset();
        }
    }
    if (worker) {
        worker->terminate();
    }
}

}  // namespace corvane
