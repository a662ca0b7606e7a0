// What a partner holds down on the host, so that the end of its session or
// connection never leaves a key or button pressed. Both injectors keep one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "platform/input_sink/input_event.h"

namespace corvane {

class HeldInputs {
public:
    // Keys held at once; a press of one more is refused, so that neither the
    // set nor the releases at the end grow without bound.
    static constexpr size_t kMaxHeldKeys = 16;

    // Notes what the event presses or lets go; false for a key press beyond
    // the limit, which must not be applied.
    bool note(const InputEvent& event);
    // The records that let go of everything held (buttons at the last
    // pointer position, then keys); afterwards nothing is held.
    std::vector<NativeInput> releaseAll();

private:
    std::set<int> buttons_;
    std::set<std::pair<uint16_t, uint32_t>> keys_;
    double lastX_ = 0.5;
    double lastY_ = 0.5;
};

}  // namespace corvane
