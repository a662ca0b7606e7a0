// The answer of a capture start: the captured size, or the reason it failed.
#pragma once

#include <string>

namespace corvane {

struct CaptureStartResult {
    bool ok = false;
    int width = 0;
    int height = 0;
    std::string error;  // the engine's error text when !ok
};

}  // namespace corvane
