#include "service/xtest_characters_linux.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "platform/input_sink/x11_unused_keycodes_linux.h"

namespace corvane {

namespace {

unsigned long keysymForUnit(uint16_t unit) {
    // Latin-1 keysyms equal their code points; everything else uses the
    // Unicode keysym range.
    if ((unit >= 0x20 && unit <= 0x7e) || (unit >= 0xa0 && unit <= 0xff)) {
        return unit;
    }
    return 0x01000000UL | unit;
}

// The one key the service maps characters onto; 0 when the server has none.
int findSpareKeycode(Display* display) {
    const std::vector<KeyCode> unused = x11::unusedKeycodes(display, 1);
    return unused.empty() ? 0 : unused.front();
}

// Xlib's defaults end the process from the thread whose call met the lost
// server (here the pipe thread): both the process-wide I/O error handler and
// the display's exit handler call exit(). The worker learns of the loss from
// its display watch and ends in order; until then the calls here just fail.
int ignoreIoError(Display*) { return 0; }
void keepRunning(Display*, void*) {}

}  // namespace

std::unique_ptr<XTestCharacters> XTestCharacters::open(const std::string& name) {
    Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (!display) {
        return nullptr;
    }
    XSetIOErrorHandler(ignoreIoError);
    XSetIOErrorExitHandler(display, keepRunning, nullptr);
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        XCloseDisplay(display);
        return nullptr;
    }
    return std::unique_ptr<XTestCharacters>(new XTestCharacters(display));
}

XTestCharacters::XTestCharacters(Display* display) : display_(display), spareKeycode_(findSpareKeycode(display)) {}

XTestCharacters::~XTestCharacters() {
    if (spareKeycode_ != 0 && spareKeysym_ != 0) {
        KeySym none[2] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(display_, spareKeycode_, 2, none, 1);
    }
    XCloseDisplay(display_);
}

unsigned XTestCharacters::_keycodeFor(unsigned long keysym) {
    // A key that yields the symbol without modifiers is used as it is.
    const KeyCode existing = XKeysymToKeycode(display_, keysym);
    if (existing != 0 && XkbKeycodeToKeysym(display_, existing, 0, 0) == keysym) {
        return existing;
    }
    if (spareKeycode_ == 0) {
        return 0;
    }
    if (spareKeysym_ != keysym) {
        KeySym both[2] = {KeySym(keysym), KeySym(keysym)};
        XChangeKeyboardMapping(display_, spareKeycode_, 2, both, 1);
        XSync(display_, False);
        spareKeysym_ = keysym;
    }
    return unsigned(spareKeycode_);
}

bool XTestCharacters::character(uint16_t unit, bool down) {
    const unsigned keycode = _keycodeFor(keysymForUnit(unit));
    if (keycode == 0) {
        return false;
    }
    const bool ok = XTestFakeKeyEvent(display_, keycode, down ? True : False, CurrentTime) != 0;
    XFlush(display_);
    return ok;
}

}  // namespace corvane
