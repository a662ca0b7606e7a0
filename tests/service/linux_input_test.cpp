// The Linux input path: uinput devices where /dev/uinput is usable, XTEST
// characters on a private Xvfb, and the virtual-key table.
#include "service/uinput_devices_linux.h"
#include "service/vk_evdev.h"
#include "service/xtest_characters_linux.h"

#include "xvfb.h"

#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <cstring>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <unistd.h>

namespace corvane {
namespace {

// One row of the table test: a virtual-key value and the evdev key code it must map to, where 0
// stands for no mapping.
struct VkCase {
    int vk;
    int key;
};

class VkTableTest : public ::testing::TestWithParam<VkCase> {};

TEST_P(VkTableTest, MapsVirtualKeysToEvdevKeys) { EXPECT_EQ(evdevKeyForVk(GetParam().vk), GetParam().key); }

// Covers both ends of the letter and digit ranges, some control, modifier and function keys, and
// the out-of-table values 0x00, 0xFF, -1 and 0x1234, each of which is expected to give 0.
INSTANTIATE_TEST_SUITE_P(Table, VkTableTest,
                         ::testing::Values(VkCase{0x41, KEY_A}, VkCase{0x5A, KEY_Z}, VkCase{0x30, KEY_0},
                                           VkCase{0x39, KEY_9}, VkCase{0x0D, KEY_ENTER}, VkCase{0x11, KEY_LEFTCTRL},
                                           VkCase{0x12, KEY_LEFTALT}, VkCase{0x2E, KEY_DELETE},
                                           VkCase{0x5B, KEY_LEFTMETA}, VkCase{0x70, KEY_F1}, VkCase{0x87, KEY_F24},
                                           VkCase{0xBA, KEY_SEMICOLON}, VkCase{0xA5, KEY_RIGHTALT},
                                           VkCase{0x00, 0}, VkCase{0xFF, 0}, VkCase{-1, 0}, VkCase{0x1234, 0}));

// Reads events of one evdev node until a SYN_REPORT, with a time limit.
std::vector<input_event> readReport(libevdev* device, int fd) {
    std::vector<input_event> events;
    for (;;) {
        // Each pass waits up to 2000 ms for the node to become readable; on timeout or a poll
        // error it returns the events gathered so far, so a missing report shows up as a wrong
        // size and not as a hang.
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, 2000) <= 0) {
            return events;
        }
        input_event event{};
        // The node is opened with O_NONBLOCK, so this drains only what is available now; once
        // libevdev stops returning success, the outer loop polls again.
        while (libevdev_next_event(device, LIBEVDEV_READ_FLAG_NORMAL, &event) == LIBEVDEV_READ_STATUS_SUCCESS) {
            // The SYN_REPORT ends the report and is not itself returned, so a single key press
            // yields exactly one event.
            if (event.type == EV_SYN) {
                return events;
            }
            events.push_back(event);
        }
    }
}

class UinputTest : public ::testing::Test {
protected:
    void SetUp() override {
        int error = 0;
        // When create returns null, error carries the errno, and the test is skipped on machines
        // without uinput access instead of failing.
        devices = UinputDevices::create(error);
        if (!devices) {
            GTEST_SKIP() << "/dev/uinput is not usable here: " << std::strerror(error);
        }
    }

    // Holds a read-only, non-blocking descriptor on one evdev node and the libevdev handle built
    // on it; the handle is freed before the descriptor it reads from is closed.
    struct Reader {
        int fd = -1;
        libevdev* device = nullptr;
        explicit Reader(const char* node) {
            fd = open(node, O_RDONLY | O_NONBLOCK);
            if (fd >= 0) {
                libevdev_new_from_fd(fd, &device);
            }
        }
        ~Reader() {
            if (device) {
                libevdev_free(device);
            }
            if (fd >= 0) {
                close(fd);
            }
        }
    };

    std::unique_ptr<UinputDevices> devices;
};

TEST_F(UinputTest, KeyPressAndReleaseArriveOnTheKeyboard) {
    Reader reader(devices->keyboardNode());
    ASSERT_NE(reader.device, nullptr);
    ASSERT_TRUE(devices->key(KEY_A, true));
    auto events = readReport(reader.device, reader.fd);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, KEY_A);
    EXPECT_EQ(events[0].value, 1);
    ASSERT_TRUE(devices->key(KEY_A, false));
    events = readReport(reader.device, reader.fd);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].value, 0);
}

TEST_F(UinputTest, PointerRecordsBecomeAbsoluteAxesButtonsAndWheel) {
    Reader reader(devices->pointerNode());
    ASSERT_NE(reader.device, nullptr);
    NativeInput press;
    // Absolute coordinates are expected to pass to ABS_X and ABS_Y unchanged, so 16384 and 49151
    // must come back exactly as written.
    press.dx = 16384;
    press.dy = 49151;
    press.flags = NativeInput::kMove | NativeInput::kAbsolute | NativeInput::kLeftDown;
    ASSERT_TRUE(devices->pointer(press));
    auto events = readReport(reader.device, reader.fd);
    // Move and button arrive in one report, with both axes first and then BTN_LEFT with value 1.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].code, ABS_X);
    EXPECT_EQ(events[0].value, 16384);
    EXPECT_EQ(events[1].code, ABS_Y);
    EXPECT_EQ(events[1].value, 49151);
    EXPECT_EQ(events[2].code, BTN_LEFT);
    EXPECT_EQ(events[2].value, 1);

    NativeInput wheel;
    wheel.flags = NativeInput::kWheel;
    // A mouseData of -240 is expected both as the high-resolution value itself and as -240 / 120 =
    // -2 whole wheel steps, in that order.
    wheel.mouseData = -240;
    ASSERT_TRUE(devices->pointer(wheel));
    events = readReport(reader.device, reader.fd);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].code, REL_WHEEL_HI_RES);
    EXPECT_EQ(events[0].value, -240);
    EXPECT_EQ(events[1].code, REL_WHEEL);
    EXPECT_EQ(events[1].value, -2);
}

// A window on a private X server that receives what XTEST types.
TEST(XTestCharactersTest, TypesCharactersThatNoKeyCarries) {
    test::Xvfb xvfb;
    if (!xvfb.running()) {
        GTEST_SKIP() << "Xvfb could not be started";
    }
    // The window selects key events and is mapped and synced before it takes the focus, so the key
    // events XTEST produces are delivered to it.
    Display* display = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(display, nullptr);
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 100, 100, 0, 0, 0);
    XSelectInput(display, window, KeyPressMask | KeyReleaseMask);
    XMapWindow(display, window);
    XSync(display, False);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);

    auto characters = XTestCharacters::open(xvfb.display());
    ASSERT_NE(characters, nullptr);
    for (const uint16_t unit : {uint16_t(1071), uint16_t('q'), uint16_t(0x20AC)}) {
        ASSERT_TRUE(characters->character(unit, true));
        ASSERT_TRUE(characters->character(unit, false));
        XEvent event{};
        do {
            XNextEvent(display, &event);
        } while (event.type != KeyPress);
        // The keysym at group 0, level 0 of the pressed keycode shows which keysym was on the key
        // that XTEST pressed.
        KeySym keysym = XkbKeycodeToKeysym(display, KeyCode(event.xkey.keycode), 0, 0);
        // Below 0x100 the keysym equals the unit, so 'q' gives 0x71; from 0x100 up, X's Unicode
        // keysym form is expected, so 0x20AC gives 0x010020AC.
        const KeySym expected = unit < 0x100 ? KeySym(unit) : KeySym(0x01000000 | unit);
        EXPECT_EQ(keysym, expected) << unit;
        // Reading up to the matching KeyRelease means the next unit's search starts after this
        // character's events.
        do {
            XNextEvent(display, &event);
        } while (event.type != KeyRelease);
    }
    XCloseDisplay(display);
}

}  // namespace
}  // namespace corvane
