// The capture the worker drives.
#pragma once

#include "service/capture_control.h"

#include <memory>

namespace corvane {

std::unique_ptr<CaptureControl> createCaptureControl();

}  // namespace corvane
