// Types arbitrary Unicode characters on an X display through XTEST: uinput
// only knows key positions, so a character without a key in the current
// layout is put on a spare keycode first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

typedef struct _XDisplay Display;

namespace corvane {

class XTestCharacters {
public:
    // Null when the display cannot be opened or has no XTEST.
    static std::unique_ptr<XTestCharacters> open(const std::string& display);
    ~XTestCharacters();
    XTestCharacters(const XTestCharacters&) = delete;
    XTestCharacters& operator=(const XTestCharacters&) = delete;

    // Press or release the key that produces the character (UTF-16 unit).
    bool character(uint16_t unit, bool down);

private:
    explicit XTestCharacters(Display* display);
    unsigned _keycodeFor(unsigned long keysym);

    Display* display_;
    int spareKeycode_ = 0;
    unsigned long spareKeysym_ = 0;
};

}  // namespace corvane
