// Test streams made with libx264 through libavcodec: access units in Annex B
// form with SPS and PPS in front of each key frame.
#pragma once

#include <cstdint>
#include <vector>

#include "capture/encoded_frame.h"

namespace corvane::test {

// count frames of a moving pattern at width × height; the first is a key frame.
std::vector<EncodedFrame> encodeTestStream(int width, int height, int count);

}  // namespace corvane::test
