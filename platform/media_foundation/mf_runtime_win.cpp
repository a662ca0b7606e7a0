#include "platform/media_foundation/mf_runtime_win.h"

#include <mfapi.h>

namespace corvane {

MfRuntime::MfRuntime() : started_(SUCCEEDED(MFStartup(MF_VERSION, MFSTARTUP_LITE))) {}

MfRuntime::~MfRuntime() {
    if (started_) {
        MFShutdown();
    }
}

}  // namespace corvane
