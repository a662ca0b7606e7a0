/*
 * Checks keep-awake behaviour against a private Xvfb server. The fixture points DISPLAY at the
 * server and opens an XCB connection, and helpers read the screen saver state and the root's
 * top-left pixel back from the server. One test arms a one-second screen saver and checks that
 * applyKeepAwake(true) holds it off and changes the niceness, and that applyKeepAwake(false)
 * undoes both. Another checks that DesktopPulse alternates the corner pixel between two colours
 * and leaves it alone once stopped.
 */
#include "platform/keep_awake/desktop_pulse.h"
#include "platform/keep_awake/keep_awake.h"
#include "platform/keep_awake/xcb_connection_linux.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <xcb/screensaver.h>

#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

namespace corvane {
namespace {

using namespace std::chrono_literals;

class KeepAwakeOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xvfb.running());
        setenv("DISPLAY", xvfb.display().c_str(), 1);
        // connectXcb fills screen, which the helpers need for the root window.
        c = connectXcb(&screen);
        ASSERT_TRUE(c);
    }

    // Screen saver state as the server reports it (XCB_SCREENSAVER_STATE_*).
    int saverState() {
        auto info = xcbReply(xcb_screensaver_query_info_reply(c.get(), xcb_screensaver_query_info(c.get(), screen->root),
                                                              nullptr));
        // -1 marks a failed query so it never equals XCB_SCREENSAVER_STATE_ON.
        return info ? info->state : -1;
    }

    uint32_t cornerPixel() {
        // A 1×1 Z-pixmap of the root at (0,0) with all planes requested.
        auto image = xcbReply(xcb_get_image_reply(
            c.get(), xcb_get_image(c.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, 1, 1, ~0u), nullptr));
        if (!image || xcb_get_image_data_length(image.get()) < 4) {
            // All ones is outside the 24-bit range the pixel is packed into, so it cannot be
            // mistaken for a colour.
            return 0xffffffff;
        }
        const uint8_t* d = xcb_get_image_data(image.get());
        // The first three bytes are packed low byte first; a fourth byte, if present, is ignored.
        return d[0] | (d[1] << 8) | (d[2] << 16);
    }

    test::Xvfb xvfb;
    xcb_screen_t* screen = nullptr;
    XcbConnection c;
};

TEST_F(KeepAwakeOnXvfb, ScreenSaverIsHeldOffWhileOnAndReturnsAfter) {
    // A one-second screen saver: the server has had no input since it started.
    xcb_set_screen_saver(c.get(), 1, 0, XCB_BLANKING_PREFERRED, XCB_EXPOSURES_ALLOWED);
    // Reset restarts the idle countdown from now, so the one-second timeout starts counting here.
    xcb_force_screen_saver(c.get(), XCB_SCREEN_SAVER_RESET);
    xcb_flush(c.get());

    // getpriority can legitimately return -1, so errno is cleared before it is read.
    errno = 0;
    const int niceBefore = getpriority(PRIO_PROCESS, 0);
    const KeepAwakeResults on = applyKeepAwake(true);
    EXPECT_EQ(on.execState, 1);
    EXPECT_EQ(on.throttleOff, 1);
    EXPECT_NE(on.priority, -1);
    // priority 1 means the niceness was raised, so the value must now be lower than before.
    if (on.priority == 1) {
        EXPECT_LT(getpriority(PRIO_PROCESS, 0), niceBefore);
    }
    // Asking twice holds it once.
    EXPECT_EQ(applyKeepAwake(true).execState, 1);

    // 2.5 s is well past the one-second timeout, so an active saver would show here.
    std::this_thread::sleep_for(2500ms);
    EXPECT_NE(saverState(), XCB_SCREENSAVER_STATE_ON);

    const KeepAwakeResults off = applyKeepAwake(false);
    EXPECT_EQ(off.execState, 1);
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), niceBefore);
    bool saverCameBack = false;
    // The poll waits up to 50 × 100 ms = 5 s for the saver to start.
    for (int i = 0; i < 50 && !saverCameBack; ++i) {
        std::this_thread::sleep_for(100ms);
        saverCameBack = saverState() == XCB_SCREENSAVER_STATE_ON;
    }
    EXPECT_TRUE(saverCameBack);
}

TEST_F(KeepAwakeOnXvfb, PulseTogglesTheCornerPixelAndStopsAtOnce) {
    DesktopPulse pulse;
    pulse.stop();  // nothing runs: nothing happens
    EXPECT_FALSE(pulse.running());
    pulse.start();
    pulse.start();
    EXPECT_TRUE(pulse.running());

    // The root starts black; after the first pass only the two pulse colours appear.
    std::set<uint32_t> seen;
    // The loop polls up to 100 × 30 ms = 3 s, stopping once both colours have been seen.
    const auto both = [&] { return seen.count(0x010000) == 1 && seen.count(0x010101) == 1; };
    for (int i = 0; i < 100 && !both(); ++i) {
        std::this_thread::sleep_for(30ms);
        seen.insert(cornerPixel());
    }
    EXPECT_TRUE(both());
    // The initial black is removed; the two that remain must be the pulse colours, so no third
    // colour appeared.
    seen.erase(0);
    EXPECT_EQ(seen.size(), 2u);

    pulse.stop();
    EXPECT_FALSE(pulse.running());
    const uint32_t last = cornerPixel();
    EXPECT_TRUE(last == 0x010000 || last == 0x010101);
    std::this_thread::sleep_for(300ms);
    // An unchanged pixel 300 ms after stop shows that no pass is still running.
    EXPECT_EQ(cornerPixel(), last);
}

TEST(KeepAwakeLogLine, Format) {
    // The fields appear in struct order, and execState prints as an unsigned value above the int
    // range.
    EXPECT_EQ(keepAwakeLogLine(true, {2147483651, -1, 1}),
              "setKeepAwake(true): execState=2147483651 throttleOff=-1 priority=1");
    EXPECT_EQ(keepAwakeLogLine(false, {1, 1, 0}), "setKeepAwake(false): execState=1 throttleOff=1 priority=0");
}

}  // namespace
}  // namespace corvane
