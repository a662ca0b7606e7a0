// The OS part of the desktop pulse: one pixel of the screen. Used by the
// pulse thread only.
#pragma once

#include <memory>

namespace corvane {

class PulseCanvas {
public:
    virtual ~PulseCanvas() = default;
    // Paints pixel (0, 0): toggle 0 is red 1, green 0, blue 0; toggle 1 is
    // red, green and blue 1. False when the pass failed.
    virtual bool paint(int toggle) = 0;

    // Null when the screen cannot be reached at all.
    static std::unique_ptr<PulseCanvas> open();
};

}  // namespace corvane
