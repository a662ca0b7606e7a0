#include "service/capture_factory.h"

#include "service/unavailable_capture.h"

namespace corvane {

// The capture engine is wired in here once it is part of the build; until
// then "start" answers with a clear error and everything else still works.
std::unique_ptr<CaptureControl> createCaptureControl() { return std::make_unique<UnavailableCapture>(); }

}  // namespace corvane
