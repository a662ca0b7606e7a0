// Short builders for the Windows-style input records that injectors emit,
// so that tests can write the records they expect in one line each.
#pragma once

#include "platform/input_sink/native_input.h"

namespace corvane::test {

// The flags of an absolute pointer move, the most common record.
constexpr uint32_t kMoveAbs = NativeInput::kMove | NativeInput::kAbsolute;

inline NativeInput mouse(int32_t dx, int32_t dy, uint32_t flags, int32_t mouseData = 0) {
    NativeInput input;
    input.dx = dx;
    input.dy = dy;
    input.flags = flags;
    input.mouseData = mouseData;
    return input;
}

inline NativeInput key(uint16_t vk, uint16_t scan, uint32_t flags) {
    NativeInput input;
    input.type = NativeInput::Type::Keyboard;
    input.vk = vk;
    input.scan = scan;
    input.flags = flags;
    return input;
}

}  // namespace corvane::test
