/*
 * Makes the engine-backed capture that the worker drives through CaptureControl.
 */
#include "service/capture_factory.h"

#include "service/engine_capture.h"

namespace corvane {

std::unique_ptr<CaptureControl> createCaptureControl() { return std::make_unique<EngineCapture>(); }

}  // namespace corvane
