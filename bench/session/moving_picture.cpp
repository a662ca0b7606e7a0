/*
 * Connects to the X display, then paints sliding bars, a travelling yellow square and the stamp
 * blocks onto the root window at the given rate until killed, flushing once per picture. Sleeping
 * until a deadline that advances by one period keeps the pace independent of drawing time.
 */
#include "moving_picture.h"

#include "frame_stamp.h"

#include <xcb/xcb.h>

#include <chrono>
#include <thread>

namespace corvane::bench {

namespace {

// Packs the low eight bits of each channel as 0xRRGGBB, so values beyond 255 wrap around, which
// cycles the bar colours as the frame count grows.
uint32_t rgb(int r, int g, int b) { return (uint32_t(r & 255) << 16) | (uint32_t(g & 255) << 8) | uint32_t(b & 255); }

void fill(xcb_connection_t* c, xcb_drawable_t root, xcb_gcontext_t gc, uint32_t colour, int x, int y, int w, int h) {
    xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
    const xcb_rectangle_t r{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint16_t>(w),
                            static_cast<uint16_t>(h)};
    xcb_poly_fill_rectangle(c, root, gc, 1, &r);
}

}  // namespace

int runMovingPicture(const QString& display, int rate) {
    xcb_connection_t* c = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(c) != 0) {
        xcb_disconnect(c);
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_drawable_t root = screen->root;
    const int width = screen->width_in_pixels;
    const int height = screen->height_in_pixels;
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, root, 0, nullptr);

    constexpr int kBars = 16;
    // The rate must be positive; 60 gives a period of 16666 microseconds.
    const auto period = std::chrono::microseconds(1'000'000 / rate);
    auto next = std::chrono::steady_clock::now();
    // The frame counter wraps at 100000, keeping products such as frame * 13 well within int
    // range.
    for (int frame = 0;; frame = (frame + 1) % 100000) {
        const int barWidth = width / kBars;
        for (int i = 0; i < kBars; ++i) {
            const int shift = (frame * 8) % width;
            const int x = (i * barWidth + shift) % width;
            fill(c, root, gc, rgb(i * 16 + frame, 255 - i * 12, (frame * 3 + i * 40)), x, 0, barWidth, height);
            // A bar shifted past the right edge is drawn again from x = 0 with its overflowing
            // width, so it wraps around the screen.
            if (x + barWidth > width) {
                fill(c, root, gc, rgb(i * 16 + frame, 255 - i * 12, (frame * 3 + i * 40)), 0, 0,
                     x + barWidth - width, height);
            }
        }
        const int side = height / 4;
        fill(c, root, gc, rgb(255, 255, 0), (frame * 13) % (width - side), height / 2 + (frame * 7) % (height / 2 - side),
             side, side);
        const uint32_t stamp = stampNow();
        for (int i = 0; i < kStampBits; ++i) {
            const bool set = stampBit(stamp, i);
            fill(c, root, gc, set ? 0xffffff : 0, i * kStampBlock, 0, kStampBlock, kStampBlock);
            fill(c, root, gc, set ? 0 : 0xffffff, i * kStampBlock, kStampBlock, kStampBlock, kStampBlock);
        }
        xcb_flush(c);
        next += period;
        std::this_thread::sleep_until(next);
    }
}

}  // namespace corvane::bench
