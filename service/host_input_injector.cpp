#include "service/host_input_injector.h"

#include "service/service_log.h"

#include <string>

namespace corvane {

HostInputInjector::HostInputInjector(InputSink& sink, ServiceLog& log)
    : sink_(sink), log_(log), decoder_([&log](const std::string& line) { log.write("%s", line.c_str()); }) {}

void HostInputInjector::apply(std::string_view text) {
    const std::optional<InputEvent> event = decoder_.decode(text);
    if (!event) {
        return;
    }
    switch (event->kind) {
    case InputEvent::Kind::Move:
        lastX_ = event->x;
        lastY_ = event->y;
        _send(pointerInput(event->x, event->y));
        break;
    case InputEvent::Kind::Button: _button(event->button, event->down, event->x, event->y); break;
    case InputEvent::Kind::Wheel: _send(wheelInput(event->wheel)); break;
    case InputEvent::Kind::Key:
        if (event->down && pressedKeys_.size() >= kMaxHeldKeys && !pressedKeys_.contains({event->vk, event->ch})) {
            if (!std::exchange(heldKeysNoted_, true)) {
                log_.write("Ввод: нажатие отклонено: уже удерживается %d клавиш", int(kMaxHeldKeys));
            }
            return;
        }
        _key(event->vk, event->ch, event->down);
        break;
    case InputEvent::Kind::Combo: _combo(*event); break;
    case InputEvent::Kind::SecureAttention: sink_.secureAttention(); break;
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

void HostInputInjector::newSession() {
    decoder_.newSession();
    heldKeysNoted_ = false;
}

void HostInputInjector::_button(int button, bool down, double x, double y) {
    const std::optional<uint32_t> flag = buttonFlag(button, down);
    if (!flag) {
        return;
    }
    lastX_ = x;
    lastY_ = y;
    if (down) {
        pressedButtons_.insert(button);
    } else {
        pressedButtons_.erase(button);
    }
    _send(pointerInput(x, y, *flag));
}

void HostInputInjector::_key(uint16_t vk, uint32_t ch, bool down) {
    // Noted even when nothing is sent, as for a key with neither code.
    if (down) {
        pressedKeys_.insert({vk, ch});
    } else {
        pressedKeys_.erase({vk, ch});
    }
    if (const std::optional<NativeInput> record = keyInput(vk, ch, down)) {
        _send(*record);
    }
}

void HostInputInjector::_combo(const InputEvent& event) {
    for (const NativeInput& record : nativeInputs(event)) {
        _send(record);
    }
    // The chord ends with every one of its keys up, also one held before it.
    for (const uint16_t vk : event.keys) {
        pressedKeys_.erase({vk, 0});
    }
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
