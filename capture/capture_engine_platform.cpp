// The parts of the engine that pick the platform's pipeline; built only into
// corvane_capture, so the logic links in tests without any backend.
#include "capture/capture_engine.h"

namespace corvane {

CaptureEngine::CaptureEngine() : CaptureEngine(makePlatformCapturePipeline) {}

std::vector<std::string> CaptureEngine::enumerateMonitors() {
    return enumeratePlatformMonitors();
}

}  // namespace corvane
