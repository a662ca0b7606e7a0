#include "platform/input_sink/input_event.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// 0..1 spans 0..65535, both ends included, to the nearest integer.
int32_t absoluteCoordinate(double fraction) { return int32_t(std::lround(std::clamp(fraction, 0.0, 1.0) * 65535.0)); }

}  // namespace

NativeInput pointerInput(double x, double y, uint32_t flags) {
    NativeInput input;
    input.dx = absoluteCoordinate(x);
    input.dy = absoluteCoordinate(y);
    input.flags = NativeInput::kMove | NativeInput::kAbsolute | flags;
    return input;
}

std::optional<uint32_t> buttonFlag(int button, bool down) {
    switch (button) {
    case 0: return down ? NativeInput::kLeftDown : NativeInput::kLeftUp;
    case 1: return down ? NativeInput::kRightDown : NativeInput::kRightUp;
    case 2: return down ? NativeInput::kMiddleDown : NativeInput::kMiddleUp;
    default: return std::nullopt;
    }
}

NativeInput wheelInput(int32_t delta) {
    NativeInput input;
    input.mouseData = delta;
    input.flags = NativeInput::kWheel;
    return input;
}

std::optional<NativeInput> keyInput(uint16_t vk, uint32_t ch, bool down) {
    NativeInput input;
    input.type = NativeInput::Type::Keyboard;
    if (vk != 0) {
        input.vk = vk;
        input.flags = down ? 0 : NativeInput::kKeyUp;
    } else if (ch != 0) {
        // Code points above U+FFFF are not supported: their low 16 bits go.
        input.scan = uint16_t(ch);
        input.flags = NativeInput::kUnicode | (down ? 0 : NativeInput::kKeyUp);
    } else {
        return std::nullopt;
    }
    return input;
}

std::vector<NativeInput> nativeInputs(const InputEvent& event) {
    std::vector<NativeInput> out;
    switch (event.kind) {
    case InputEvent::Kind::Move: out.push_back(pointerInput(event.x, event.y)); break;
    case InputEvent::Kind::Button:
        if (const auto flag = buttonFlag(event.button, event.down)) {
            out.push_back(pointerInput(event.x, event.y, *flag));
        }
        break;
    case InputEvent::Kind::Wheel: out.push_back(wheelInput(event.wheel)); break;
    case InputEvent::Kind::Key:
        if (const auto input = keyInput(event.vk, event.ch, event.down)) {
            out.push_back(*input);
        }
        break;
    case InputEvent::Kind::Combo:
        for (const uint16_t code : event.keys) {
            if (const auto input = keyInput(code, 0, true)) {
                out.push_back(*input);
            }
        }
        for (auto it = event.keys.rbegin(); it != event.keys.rend(); ++it) {
            if (const auto input = keyInput(*it, 0, false)) {
                out.push_back(*input);
            }
        }
        break;
    case InputEvent::Kind::SecureAttention: break;
    }
    return out;
}

}  // namespace corvane
