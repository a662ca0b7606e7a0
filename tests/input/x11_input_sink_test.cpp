// The XTEST sink against a real X server: what a client window receives.
// gtest before Xlib: Xlib's macros (None, Bool) break gtest's templates.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on
#include <poll.h>

#include <optional>

#include "platform/input_sink/native_input.h"
#include "tests/support/native_input_builders.h"
#include "tests/support/xvfb.h"

namespace corvane {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;

// A full-screen window with the keyboard focus that records what reaches it.
class X11InputSink : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xvfb.running());
        display = XOpenDisplay(xvfb.display().c_str());
        ASSERT_NE(display, nullptr);
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, kWidth, kHeight, 0, 0, 0);
        XSelectInput(display, window,
                     ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask | StructureNotifyMask);
        XMapWindow(display, window);
        ASSERT_TRUE(nextEvent(MapNotify));
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
        sink = createNativeInputSink(xvfb.display());
    }

    void TearDown() override {
        sink.reset();
        if (display) {
            XCloseDisplay(display);
        }
    }

    // The next event of the type, skipping others; nullopt after 3 s of silence.
    std::optional<XEvent> nextEvent(int type) {
        for (;;) {
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == MappingNotify) {
                    XRefreshKeyboardMapping(&event.xmapping);
                }
                if (event.type == type) {
                    return event;
                }
            }
            pollfd p{ConnectionNumber(display), POLLIN, 0};
            if (poll(&p, 1, 3000) <= 0) {
                return std::nullopt;
            }
        }
    }

    std::string typed(XEvent& event) {
        char text[8] = {};
        KeySym keysym = 0;
        const int length = XLookupString(&event.xkey, text, sizeof text, &keysym, nullptr);
        return std::string(text, size_t(length));
    }

    // The server's first keysym of the key, read fresh from the server.
    KeySym serverKeysym(unsigned keycode) {
        int perKeycode = 0;
        KeySym* map = XGetKeyboardMapping(display, KeyCode(keycode), 1, &perKeycode);
        const KeySym keysym = map ? map[0] : NoSymbol;
        XFree(map);
        return keysym;
    }

    std::pair<int, int> pointer() {
        Window root, child;
        int rootX = 0, rootY = 0, winX = 0, winY = 0;
        unsigned mask = 0;
        XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &winX, &winY, &mask);
        return {rootX, rootY};
    }

    test::Xvfb xvfb{kWidth, kHeight};
    Display* display = nullptr;
    Window window = 0;
    std::unique_ptr<NativeInputSink> sink;
};

TEST_F(X11InputSink, AbsoluteMovesSpanTheWholeScreen) {
    sink->send(test::mouse(65535, 0, 0x8001));
    EXPECT_EQ(pointer(), std::make_pair(kWidth - 1, 0));
    sink->send(test::mouse(32768, 65535, 0x8001));
    EXPECT_EQ(pointer(), std::make_pair(640, kHeight - 1));
    sink->send(test::mouse(0, 16384, 0x8001));
    EXPECT_EQ(pointer(), std::make_pair(0, 200));
}

TEST_F(X11InputSink, ButtonRecordMovesAndPressesInOne) {
    sink->send(test::mouse(16384, 32768, 0x8001 | NativeInput::kRightDown));
    auto press = nextEvent(ButtonPress);
    ASSERT_TRUE(press);
    EXPECT_EQ(press->xbutton.button, 3u);
    EXPECT_EQ(press->xbutton.x, 320);
    EXPECT_EQ(press->xbutton.y, 400);
    sink->send(test::mouse(16384, 32768, 0x8001 | NativeInput::kRightUp));
    auto release = nextEvent(ButtonRelease);
    ASSERT_TRUE(release);
    EXPECT_EQ(release->xbutton.button, 3u);

    sink->send(test::mouse(0, 0, 0x8001 | NativeInput::kLeftDown));
    press = nextEvent(ButtonPress);
    ASSERT_TRUE(press);
    EXPECT_EQ(press->xbutton.button, 1u);
    sink->send(test::mouse(0, 0, 0x8001 | NativeInput::kLeftUp));
}

TEST_F(X11InputSink, TypesALatinLetterByVirtualKey) {
    sink->send(test::key(65, 0, 0));
    sink->send(test::key(65, 0, NativeInput::kKeyUp));
    auto press = nextEvent(KeyPress);
    ASSERT_TRUE(press);
    EXPECT_EQ(typed(*press), "a");
    EXPECT_TRUE(nextEvent(KeyRelease));
}

TEST_F(X11InputSink, HeldShiftCapitalisesTheLetter) {
    sink->send(test::key(160, 0, 0));
    sink->send(test::key(65, 0, 0));
    sink->send(test::key(65, 0, NativeInput::kKeyUp));
    sink->send(test::key(160, 0, NativeInput::kKeyUp));
    ASSERT_TRUE(nextEvent(KeyPress));  // Shift itself
    auto letter = nextEvent(KeyPress);
    ASSERT_TRUE(letter);
    EXPECT_TRUE(letter->xkey.state & ShiftMask);
    EXPECT_EQ(typed(*letter), "A");
}

TEST_F(X11InputSink, LeftAndRightModifiersAreDifferentKeys) {
    sink->send(test::key(162, 0, 0));
    sink->send(test::key(162, 0, NativeInput::kKeyUp));
    sink->send(test::key(163, 0, 0));
    sink->send(test::key(163, 0, NativeInput::kKeyUp));
    auto left = nextEvent(KeyPress);
    auto right = nextEvent(KeyPress);
    ASSERT_TRUE(left && right);
    EXPECT_EQ(serverKeysym(left->xkey.keycode), KeySym(0xffe3));   // Control_L
    EXPECT_EQ(serverKeysym(right->xkey.keycode), KeySym(0xffe4));  // Control_R
}

TEST_F(X11InputSink, TypesACyrillicCharacterThroughATemporaryKey) {
    sink->send(test::key(0, 1081, NativeInput::kUnicode));
    sink->send(test::key(0, 1081, NativeInput::kUnicode | NativeInput::kKeyUp));
    auto press = nextEvent(KeyPress);
    auto release = nextEvent(KeyRelease);
    ASSERT_TRUE(press && release);
    EXPECT_EQ(release->xkey.keycode, press->xkey.keycode);
    const unsigned keycode = press->xkey.keycode;
    EXPECT_EQ(serverKeysym(keycode), KeySym(0x1000439));  // U+0439 "й"
    // The borrowed key is given back with the sink.
    sink.reset();
    EXPECT_EQ(serverKeysym(keycode), KeySym(NoSymbol));
}

TEST_F(X11InputSink, TypesAShiftedSymbolWithoutShift) {
    // "!" lives on the shifted level of "1": typing the plain key would give "1".
    sink->send(test::key(0, '!', NativeInput::kUnicode));
    sink->send(test::key(0, '!', NativeInput::kUnicode | NativeInput::kKeyUp));
    auto press = nextEvent(KeyPress);
    ASSERT_TRUE(press);
    EXPECT_EQ(typed(*press), "!");
}

TEST_F(X11InputSink, WheelTurnsInWholeNotchesAndKeepsTheRemainder) {
    auto wheel = [&](int32_t delta) { sink->send(test::mouse(0, 0, NativeInput::kWheel, delta)); };
    auto buttons = [&] {
        std::vector<unsigned> seen;
        XSync(display, False);
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ButtonPress) {
                seen.push_back(event.xbutton.button);
            }
        }
        return seen;
    };
    sink->send(test::mouse(32768, 32768, 0x8001));
    wheel(60);
    EXPECT_EQ(buttons(), std::vector<unsigned>{});
    wheel(60);
    EXPECT_EQ(buttons(), std::vector<unsigned>{4});
    wheel(-240);
    EXPECT_EQ(buttons(), (std::vector<unsigned>{5, 5}));
    wheel(200);
    EXPECT_EQ(buttons(), std::vector<unsigned>{4});
    wheel(40);
    EXPECT_EQ(buttons(), std::vector<unsigned>{4});
}

TEST(X11InputSinkWithoutServer, DropsRecordsAndReportsNoSecureAttention) {
    auto sink = createNativeInputSink(":0.bogus-display");
    sink->send(NativeInput{});
    EXPECT_FALSE(sink->secureAttention());
}

}  // namespace
}  // namespace corvane
