/*
 * Joins the threading mode and the tuning's options with ':'; kX264Tuning gives
 * "sliced-threads=1:cabac=1:8x8dct=1".
 */
#include "capture/linux/x264_tuning.h"

namespace corvane::linux_capture {

std::string x264Options(const X264Tuning& tuning) {
    std::string options = std::string("sliced-threads=") + (tuning.slicedThreads ? "1" : "0");
    if (*tuning.params) {
        options += std::string(":") + tuning.params;
    }
    return options;
}

}  // namespace corvane::linux_capture
