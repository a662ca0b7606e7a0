// One encoded picture: an H.264 access unit in Annex B form and its key-frame
// flag. Moved from the encoder to whoever consumes it; no timestamp travels.
#pragma once

#include <cstdint>
#include <vector>

namespace corvane {

struct EncodedFrame {
    std::vector<uint8_t> data;
    bool key = false;
};

}  // namespace corvane
