// X11 through XTEST: Windows records translated to the X server's pointer,
// buttons, wheel buttons and keycodes.
#include "platform/input_sink/native_input.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cmath>
#include <memory>

#include "platform/input_sink/x11_keysyms_linux.h"
#include "platform/input_sink/x11_spare_keys_linux.h"

namespace corvane {

namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

DisplayPtr openXTestDisplay(const std::string& name) {
    DisplayPtr display(XOpenDisplay(name.empty() ? nullptr : name.c_str()));
    if (!display) {
        return nullptr;
    }
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display.get(), &eventBase, &errorBase, &major, &minor)) {
        return nullptr;
    }
    return display;
}

// X pointer buttons: 1 left, 2 middle, 3 right, 4/5 wheel away/towards.
constexpr unsigned kWheelAway = 4;
constexpr unsigned kWheelTowards = 5;

class XTestInputSink final : public NativeInputSink {
public:
    explicit XTestInputSink(DisplayPtr display) : display_(std::move(display)), spareKeys_(display_.get()) {}

    void send(const NativeInput& input) override {
        if (input.type == NativeInput::Type::Keyboard) {
            _key(input);
        } else {
            _mouse(input);
        }
        XSync(display_.get(), False);
    }

    // X has no secure attention sequence; the caller reports that once.
    bool secureAttention() override { return false; }

private:
    void _mouse(const NativeInput& in) {
        Display* d = display_.get();
        if (in.flags & NativeInput::kMove) {
            if (in.flags & NativeInput::kAbsolute) {
                const int screen = DefaultScreen(d);
                XTestFakeMotionEvent(d, screen, _toPixels(in.dx, DisplayWidth(d, screen)),
                                     _toPixels(in.dy, DisplayHeight(d, screen)), CurrentTime);
            } else {
                XTestFakeRelativeMotionEvent(d, in.dx, in.dy, CurrentTime);
            }
        }
        const struct {
            uint32_t flag;
            unsigned button;
            bool down;
        } buttons[] = {
            {NativeInput::kLeftDown, 1, true},   {NativeInput::kLeftUp, 1, false},
            {NativeInput::kRightDown, 3, true},  {NativeInput::kRightUp, 3, false},
            {NativeInput::kMiddleDown, 2, true}, {NativeInput::kMiddleUp, 2, false},
        };
        for (const auto& b : buttons) {
            if (in.flags & b.flag) {
                XTestFakeButtonEvent(d, b.button, b.down ? True : False, CurrentTime);
            }
        }
        if (in.flags & NativeInput::kWheel) {
            _wheel(in.mouseData);
        }
    }

    // 0..65535 spans the whole screen, both ends included.
    static int _toPixels(int32_t normalized, int size) {
        const double clamped = std::fmin(std::fmax(normalized, 0), 65535);
        return int(std::lround(clamped * (size - 1) / 65535.0));
    }

    // X scrolls in whole notches; the part of a delta short of a notch is
    // kept for the next turn, so fine-grained (touchpad) deltas add up.
    void _wheel(int32_t delta) {
        wheelRemainder_ += delta;
        while (wheelRemainder_ >= NativeInput::kWheelNotch) {
            _click(kWheelAway);
            wheelRemainder_ -= NativeInput::kWheelNotch;
        }
        while (wheelRemainder_ <= -NativeInput::kWheelNotch) {
            _click(kWheelTowards);
            wheelRemainder_ += NativeInput::kWheelNotch;
        }
    }

    void _click(unsigned button) {
        XTestFakeButtonEvent(display_.get(), button, True, CurrentTime);
        XTestFakeButtonEvent(display_.get(), button, False, CurrentTime);
    }

    void _key(const NativeInput& in) {
        const bool down = !(in.flags & NativeInput::kKeyUp);
        KeyCode keycode = 0;
        if (in.flags & NativeInput::kUnicode) {
            keycode = _characterKey(x11::keysymForCodePoint(in.scan), down);
        } else if (const KeySym keysym = x11::keysymForVirtualKey(in.vk)) {
            keycode = XKeysymToKeycode(display_.get(), keysym);
        }
        if (keycode != 0) {
            XTestFakeKeyEvent(display_.get(), keycode, down ? True : False, CurrentTime);
        }
    }

    // A key whose first level already types the character is used as it
    // is; anything else (other alphabets, shifted symbols) goes through a
    // spare key mapped to the character.
    KeyCode _characterKey(KeySym keysym, bool down) {
        if (keysym == NoSymbol) {
            return 0;
        }
        const KeyCode existing = XKeysymToKeycode(display_.get(), keysym);
        if (existing != 0 && XkbKeycodeToKeysym(display_.get(), existing, 0, 0) == keysym) {
            return existing;
        }
        return down ? spareKeys_.press(keysym) : spareKeys_.release(keysym);
    }

    DisplayPtr display_;
    x11::SpareKeys spareKeys_;
    int64_t wheelRemainder_ = 0;
};

// Without an X server with XTEST nothing can be injected; records are dropped.
class NullInputSink final : public NativeInputSink {
public:
    void send(const NativeInput&) override {}
    bool secureAttention() override { return false; }
};

}  // namespace

std::unique_ptr<NativeInputSink> createNativeInputSink(const std::string& display) {
    if (DisplayPtr opened = openXTestDisplay(display)) {
        return std::make_unique<XTestInputSink>(std::move(opened));
    }
    return std::make_unique<NullInputSink>();
}

}  // namespace corvane
