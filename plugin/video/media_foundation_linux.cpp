#include "plugin/video/media_foundation.h"

namespace corvane {

// FFmpeg needs no process-wide start-up.
struct MediaFoundationSession::Runtime {};

MediaFoundationSession::MediaFoundationSession() = default;
MediaFoundationSession::~MediaFoundationSession() = default;

}  // namespace corvane
