#include "service/engine_runtime.h"

#include "service/service_log.h"

#include <windows.h>
#include <mfapi.h>
#include <objbase.h>

namespace corvane {

EngineRuntime::EngineRuntime(ServiceLog& log) {
    comStarted_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    // Without Media Foundation the worker still serves the pipe and input;
    // a capture start then reports its own error.
    mediaStarted_ = SUCCEEDED(MFStartup(MF_VERSION, MFSTARTUP_FULL));
    if (!mediaStarted_) {
        log.write("MFStartup: ошибка");
    }
}

EngineRuntime::~EngineRuntime() {
    if (mediaStarted_) {
        MFShutdown();
    }
    if (comStarted_) {
        CoUninitialize();
    }
}

}  // namespace corvane
