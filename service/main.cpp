// qx-host-svc: installer, service (watchdog), worker and console mode in one
// executable, chosen by the first argument.
#include "ipc/stop_signal.h"
#include "service/run_engine.h"
#include "service/service_modes.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    using namespace corvane;
    prepareProcess();
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "install") {
        return installService();
    }
    if (mode == "uninstall") {
        return uninstallService();
    }
    if (mode == "stage-update") {
        return stageUpdate();
    }
    if (mode == "console") {
        std::fputs("qx-host-svc: console mode. Ctrl+C to exit.\n", stdout);
        std::fflush(stdout);
        ipc::StopSignal stop;
        stopOnConsoleEvents(stop);
        return runEngine(false, stop);
    }
    if (mode == "worker") {
        ipc::StopSignal stop;
        stopOnTermination(stop);
        return runEngine(true, stop);
    }
    return runService(mode);
}
