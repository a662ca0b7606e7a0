#include "service/run_engine.h"

#include "service/capture_factory.h"
#include "service/desktop_switcher.h"
#include "service/engine_runtime.h"
#include "service/input_sink.h"
#include "service/service_log.h"
#include "service/worker.h"

namespace corvane {

int runEngine(bool followDesktop, const ipc::StopSignal& stop) {
    ServiceLog log(defaultServiceLogPath());
    log.open();
    log.write("движок запускается (follow_desktop=%d)", followDesktop ? 1 : 0);
    {
        EngineRuntime runtime(log);
        std::unique_ptr<CaptureControl> capture = createCaptureControl();
        std::unique_ptr<InputSink> sink = createSystemInputSink(log);
        std::unique_ptr<DesktopSwitcher> desktop = followDesktop ? createDesktopSwitcher(log) : nullptr;
        Worker worker(log, *capture, *sink, desktop.get());
        worker.start(stop, ipc::defaultPipeName(), workerPipeAccess());

        stop.waitFor(-1);
        log.write("движок останавливается");
        worker.stop();
    }
    log.write("движок остановлен");
    log.close();
    return 0;
}

}  // namespace corvane
