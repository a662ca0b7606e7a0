/*
 * Holds an MfRuntime of full scope for the whole life of the session: it is built in the
 * constructor and released in the destructor.
 */
#include "plugin/video/media_foundation.h"

#include "platform/media_foundation/mf_runtime_win.h"

namespace corvane {

struct MediaFoundationSession::Runtime {
    MfRuntime runtime{MfRuntime::Scope::Full};
};

MediaFoundationSession::MediaFoundationSession() : runtime_(std::make_unique<Runtime>()) {}

MediaFoundationSession::~MediaFoundationSession() = default;

}  // namespace corvane
