// Keycodes of the X server's range that carry no symbol at all, from the top
// of the range down, where layouts leave gaps: keys that can be given a
// character for a while without taking one from the layout. Inline, so the
// host service types characters with it without the rest of the input sink.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <vector>

namespace corvane::x11 {

// At most `most` of them; none when the server's keyboard map cannot be read.
inline std::vector<KeyCode> unusedKeycodes(Display* display, std::size_t most) {
    int minKeycode = 0;
    int maxKeycode = 0;
    XDisplayKeycodes(display, &minKeycode, &maxKeycode);
    int perKeycode = 0;
    KeySym* map = XGetKeyboardMapping(display, KeyCode(minKeycode), maxKeycode - minKeycode + 1, &perKeycode);
    std::vector<KeyCode> unused;
    if (!map) {
        return unused;
    }
    for (int code = maxKeycode; code >= minKeycode && unused.size() < most; --code) {
        bool empty = true;
        for (int i = 0; i < perKeycode && empty; ++i) {
            empty = map[(code - minKeycode) * perKeycode + i] == NoSymbol;
        }
        if (empty) {
            unused.push_back(KeyCode(code));
        }
    }
    XFree(map);
    return unused;
}

}  // namespace corvane::x11
