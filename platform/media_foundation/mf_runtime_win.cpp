#include "platform/media_foundation/mf_runtime_win.h"

#include <mfapi.h>

namespace corvane {

MfRuntime::MfRuntime(Scope scope)
    : started_(SUCCEEDED(MFStartup(MF_VERSION, scope == Scope::Full ? MFSTARTUP_FULL : MFSTARTUP_LITE))) {}

MfRuntime::~MfRuntime() {
    if (started_) {
        MFShutdown();
    }
}

}  // namespace corvane
