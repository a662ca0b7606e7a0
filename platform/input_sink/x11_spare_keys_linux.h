// Keys for characters that no key of the current layout types by itself:
// a few unused keycodes get the character's keysym for as long as needed.
// The keycodes are given back (mapped to nothing) when the object goes away.
#pragma once

#include <X11/Xlib.h>

#include <vector>

namespace corvane::x11 {

class SpareKeys {
public:
    explicit SpareKeys(Display* display);
    ~SpareKeys();
    SpareKeys(const SpareKeys&) = delete;
    SpareKeys& operator=(const SpareKeys&) = delete;

    // The keycode to press for the keysym, mapping a spare key if needed;
    // 0 when every spare key is held down or the server has none.
    KeyCode press(KeySym keysym);
    // The keycode that was pressed for the keysym, or 0 if none is held.
    KeyCode release(KeySym keysym);

private:
    struct Slot {
        KeyCode keycode = 0;
        KeySym keysym = NoSymbol;
        bool held = false;
    };

    Slot* _slotFor(KeySym keysym);
    Slot* _freeSlot();
    void _map(Slot& slot, KeySym keysym);

    Display* display_;
    std::vector<Slot> slots_;
    size_t nextVictim_ = 0;
};

}  // namespace corvane::x11
