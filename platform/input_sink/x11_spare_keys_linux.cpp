#include "platform/input_sink/x11_spare_keys_linux.h"

#include "platform/input_sink/x11_unused_keycodes_linux.h"

namespace corvane::x11 {

namespace {

// Enough for a character held while others are typed (dead-key style input);
// more would only take keycodes away from other clients.
constexpr size_t kMaxSlots = 4;

}  // namespace

SpareKeys::SpareKeys(Display* display) : display_(display) {
    for (const KeyCode keycode : unusedKeycodes(display_, kMaxSlots)) {
        slots_.push_back(Slot{keycode, NoSymbol, false});
    }
}

SpareKeys::~SpareKeys() {
    for (Slot& slot : slots_) {
        if (slot.keysym != NoSymbol) {
            _map(slot, NoSymbol);
        }
    }
    XSync(display_, False);
}

KeyCode SpareKeys::press(KeySym keysym) {
    Slot* slot = _slotFor(keysym);
    if (!slot) {
        slot = _freeSlot();
        if (!slot) {
            return 0;
        }
        _map(*slot, keysym);
    }
    slot->held = true;
    return slot->keycode;
}

KeyCode SpareKeys::release(KeySym keysym) {
    Slot* slot = _slotFor(keysym);
    if (!slot || !slot->held) {
        return 0;
    }
    slot->held = false;
    return slot->keycode;
}

SpareKeys::Slot* SpareKeys::_slotFor(KeySym keysym) {
    for (Slot& slot : slots_) {
        if (slot.keysym == keysym) {
            return &slot;
        }
    }
    return nullptr;
}

SpareKeys::Slot* SpareKeys::_freeSlot() {
    // Round robin over the keys that are up, so a mapping stays in place as
    // long as possible for a client that reads it late.
    for (size_t i = 0; i < slots_.size(); ++i) {
        Slot& slot = slots_[(nextVictim_ + i) % slots_.size()];
        if (!slot.held) {
            nextVictim_ = (nextVictim_ + i + 1) % slots_.size();
            return &slot;
        }
    }
    return nullptr;
}

void SpareKeys::_map(Slot& slot, KeySym keysym) {
    // The same symbol on the shifted level, so a held Shift does not change it.
    KeySym both[2] = {keysym, keysym};
    XChangeKeyboardMapping(display_, slot.keycode, 2, both, 1);
    slot.keysym = keysym;
}

}  // namespace corvane::x11
