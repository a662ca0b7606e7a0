#include "service/run_engine.h"

#include "service/capture_factory.h"
#include "service/desktop_switcher.h"
#include "service/display_watch.h"
#include "service/engine_runtime.h"
#include "service/input_sink.h"
#include "service/service_log.h"
#include "service/worker.h"

namespace corvane {

int runEngine(bool followDesktop, ipc::StopSignal& stop) {
    ServiceLog log(defaultServiceLogPath());
    log.open();
    log.write("движок запускается (follow_desktop=%d)", followDesktop ? 1 : 0);
    bool displayLost = false;
    {
        EngineRuntime runtime(log);
        std::unique_ptr<CaptureControl> capture = createCaptureControl();
        std::unique_ptr<InputSink> sink = createSystemInputSink(log);
        std::unique_ptr<DesktopSwitcher> desktop = followDesktop ? createDesktopSwitcher(log) : nullptr;
        Worker worker(log, *capture, *sink, desktop.get());
        DisplayWatch display;
        worker.start(stop, ipc::defaultPipeName(), workerPipeAccess());

        displayLost = display.waitForStopOrLoss(stop);
        if (displayLost) {
            log.write("X-сервер сессии пропал — движок завершается");
            // The pipe server's waits end on the same signal as a stop request.
            stop.set();
        }
        log.write("движок останавливается");
        worker.stop();
    }
    log.write("движок остановлен");
    log.close();
    return displayLost ? kDisplayLostExitCode : 0;
}

}  // namespace corvane
