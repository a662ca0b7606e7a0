/*
 * Tracks the held mouse buttons and keys and the last pointer position from each input event, then
 * builds the release records for all of them. note() runs per event before it is applied;
 * releaseAll() emits button-ups at the last position, then key-ups, skipping any that buttonFlag
 * or keyInput cannot map, and clears both sets.
 */
#include "platform/input_sink/held_inputs.h"

namespace corvane {

bool HeldInputs::note(const InputEvent& event) {
    switch (event.kind) {
    case InputEvent::Kind::Move:
        lastX_ = event.x;
        lastY_ = event.y;
        break;
    case InputEvent::Kind::Button:
        lastX_ = event.x;
        lastY_ = event.y;
        if (event.down) {
            buttons_.insert(event.button);
        } else {
            buttons_.erase(event.button);
        }
        break;
    case InputEvent::Kind::Key: {
        const std::pair<uint16_t, uint32_t> key{event.vk, event.ch};
        if (!event.down) {
            keys_.erase(key);
        } else if (keys_.size() >= kMaxHeldKeys && !keys_.contains(key)) {
            return false;
        } else {
            keys_.insert(key);
        }
        break;
    }
    case InputEvent::Kind::Combo:
        // The chord ends with every one of its keys up, also one held before it.
        for (const uint16_t vk : event.keys) {
            // Combo keys are stored as {vk, 0}, so only entries with no character for that key are
            // cleared.
            keys_.erase({vk, 0});
        }
        break;
    case InputEvent::Kind::Wheel:
    case InputEvent::Kind::SecureAttention: break;
    }
    return true;
}

std::vector<NativeInput> HeldInputs::releaseAll() {
    std::vector<NativeInput> records;
    for (const int button : buttons_) {
        if (const auto flag = buttonFlag(button, false)) {
            records.push_back(pointerInput(lastX_, lastY_, *flag));
        }
    }
    for (const auto& [vk, ch] : keys_) {
        if (const auto record = keyInput(vk, ch, false)) {
            records.push_back(*record);
        }
    }
    buttons_.clear();
    keys_.clear();
    return records;
}

}  // namespace corvane
