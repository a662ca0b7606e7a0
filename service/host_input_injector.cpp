#include "service/host_input_injector.h"

#include "ipc/field_reader.h"
#include "service/service_log.h"

#include <algorithm>
#include <string>

namespace corvane {

namespace {

int32_t absoluteCoordinate(double fraction) { return int32_t(std::clamp(fraction, 0.0, 1.0) * 65535 + 0.5); }

struct ButtonFlags {
    uint32_t down;
    uint32_t up;
};

constexpr ButtonFlags kButtonFlags[] = {
    {NativeInput::kLeftDown, NativeInput::kLeftUp},
    {NativeInput::kRightDown, NativeInput::kRightUp},
    {NativeInput::kMiddleDown, NativeInput::kMiddleUp},
};

}  // namespace

HostInputInjector::HostInputInjector(InputSink& sink, ServiceLog& log) : sink_(sink), log_(log) {}

void HostInputInjector::apply(std::string_view text) {
    using namespace ipc;
    const std::string type = readString(text, "t");
    if (type == "m") {
        lastX_ = readReal(text, "x", 0);
        lastY_ = readReal(text, "y", 0);
        _pointer(lastX_, lastY_, NativeInput::kMove | NativeInput::kAbsolute);
    } else if (type == "b") {
        _button(int(readInt(text, "b", 0)), readBool(text, "d", false), readReal(text, "x", 0), readReal(text, "y", 0));
    } else if (type == "w") {
        NativeInput wheel;
        wheel.mouseData = int32_t(readInt(text, "dy", 0));
        wheel.flags = NativeInput::kWheel;
        _send(wheel);
    } else if (type == "k") {
        _key(int(readInt(text, "vk", 0)), int(readInt(text, "ch", 0)), readBool(text, "d", false));
    } else if (type == "combo") {
        const auto keys = readIntList(text, "keys");
        for (const int32_t vk : keys) {
            _key(vk, 0, true);
        }
        for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
            _key(*it, 0, false);
        }
    } else if (type == "sas") {
        sink_.secureAttention();
    }
}

void HostInputInjector::releaseAll() {
    const auto buttons = pressedButtons_;
    const auto keys = pressedKeys_;
    for (const int button : buttons) {
        _button(button, false, lastX_, lastY_);
    }
    for (const auto& [vk, ch] : keys) {
        _key(vk, ch, false);
    }
}

void HostInputInjector::_pointer(double x, double y, uint32_t flags, int32_t mouseData) {
    NativeInput record;
    record.dx = absoluteCoordinate(x);
    record.dy = absoluteCoordinate(y);
    record.mouseData = mouseData;
    record.flags = flags;
    _send(record);
}

void HostInputInjector::_button(int button, bool down, double x, double y) {
    if (button < 0 || button > 2) {
        return;
    }
    lastX_ = x;
    lastY_ = y;
    if (down) {
        pressedButtons_.insert(button);
    } else {
        pressedButtons_.erase(button);
    }
    const ButtonFlags& flags = kButtonFlags[button];
    _pointer(x, y, NativeInput::kMove | NativeInput::kAbsolute | (down ? flags.down : flags.up));
}

void HostInputInjector::_key(int vk, int ch, bool down) {
    if (down) {
        pressedKeys_.insert({vk, ch});
    } else {
        pressedKeys_.erase({vk, ch});
    }
    NativeInput record;
    record.type = NativeInput::Type::Keyboard;
    if (vk != 0) {
        record.vk = uint16_t(vk);
        record.flags = down ? 0 : NativeInput::kKeyUp;
    } else if (ch != 0) {
        record.scan = uint16_t(ch);
        record.flags = NativeInput::kUnicode | (down ? 0 : NativeInput::kKeyUp);
    } else {
        return;
    }
    _send(record);
}

void HostInputInjector::_send(const NativeInput& record) {
    const InputSink::Result result = sink_.send(record);
    if (result.ok) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (failureLogged_ && now - lastFailureLine_ < std::chrono::milliseconds(1000)) {
        return;
    }
    failureLogged_ = true;
    lastFailureLine_ = now;
    const uint16_t vkField = record.type == NativeInput::Type::Keyboard ? record.vk : uint16_t(record.dx);
    log_.write("SendInput failed: type=%lu flags=%lu vk=%u error=%lu", static_cast<unsigned long>(record.type),
               static_cast<unsigned long>(record.flags), unsigned(vkField), result.error);
}

}  // namespace corvane
