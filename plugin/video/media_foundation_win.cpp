#include "plugin/video/media_foundation.h"

#include <mfapi.h>

namespace corvane {

MediaFoundationSession::MediaFoundationSession() : started_(SUCCEEDED(MFStartup(MF_VERSION, MFSTARTUP_FULL))) {}

MediaFoundationSession::~MediaFoundationSession() {
    if (started_) {
        MFShutdown();
    }
}

}  // namespace corvane
