/*
 * Builds test pictures and drives a test X server through xcb. desktopPicture and noisePicture
 * make packed 4-byte pictures, easy and hard to compress, and psnr compares a picture against
 * pixels captured at any stride. The X11Painter constructor connects and creates a graphics
 * context on the first screen's root window. put and warpPointer both depend on that and end with
 * a round trip, so the change has reached the server before they return.
 */
#include "x11_painter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace corvane::test {

Picture desktopPicture(int width, int height, int variant) {
    Picture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* px = p.pixels.data() + (y * width + x) * 4;
            // Blue rises across x and green down y; for a width of 100, x = 50 gives 50 × 255 /
            // 100 = 127.
            px[0] = static_cast<uint8_t>(x * 255 / width);
            px[1] = static_cast<uint8_t>(y * 255 / height);
            // The variant shifts red by 10 per step; the cast keeps the low 8 bits once (x + y +
            // variant × 40) / 4 passes 255.
            px[2] = static_cast<uint8_t>((x + y + variant * 40) / 4);
            px[3] = 0;
            // Cells are 64 × 48 pixels; the variant moves which diagonal of cells is solid.
            const bool block = ((x / 64 + y / 48 + variant) % 5) == 0;
            if (block) {
                px[0] = 240;
                px[1] = 240;
                px[2] = 30;
            }
        }
    }
    return p;
}

Picture noisePicture(int width, int height, uint32_t seed) {
    Picture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
    // The seed is spread by a multiply first, so nearby seeds start far apart; seed 0 starts at 1.
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& b : p.pixels) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(state >> 24);
    }
    return p;
}

double psnr(const Picture& a, const uint8_t* b, int strideB) {
    double sum = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const uint8_t* pa = a.at(x, y);
            const uint8_t* pb = b + y * strideB + x * 4;
            // Only bytes 0 to 2 are compared, so the fourth byte of each pixel never counts.
            for (int c = 0; c < 3; ++c) {
                const double d = static_cast<double>(pa[c]) - pb[c];
                sum += d * d;
            }
        }
    }
    const double mse = sum / (3.0 * a.width * a.height);
    // Identical pictures report 99 dB rather than infinity; an MSE of 1 gives 10 × log10(65025) ≈
    // 48.1 dB.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

X11Painter::X11Painter(const std::string& display) {
    int screenNumber = 0;
    connection_ = xcb_connect(display.c_str(), &screenNumber);
    // On a failed connection screen_ and gc_ stay unset, and connected() reports false.
    if (xcb_connection_has_error(connection_)) {
        return;
    }
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    gc_ = xcb_generate_id(connection_);
    xcb_create_gc(connection_, gc_, screen_->root, 0, nullptr);
}

X11Painter::~X11Painter() {
    xcb_disconnect(connection_);
}

void X11Painter::put(const Picture& picture, int x, int y) {
    // One request may not exceed the server's maximum length: send in bands.
    const int rowBytes = picture.width * 4;
    // 200000 bytes per request: a width of 1920 gives 7680-byte rows and 26 rows per band. At
    // least one row is sent even when a single row exceeds that.
    const int bandRows = std::max(1, 200000 / rowBytes);
    for (int row = 0; row < picture.height; row += bandRows) {
        const int rows = std::min(bandRows, picture.height - row);
        // Depth 24 Z-pixmap takes 4 bytes per pixel; position and size are narrowed to the 16-bit
        // fields of the request.
        xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, gc_,
                      static_cast<uint16_t>(picture.width), static_cast<uint16_t>(rows),
                      static_cast<int16_t>(x), static_cast<int16_t>(y + row), 0, 24,
                      static_cast<uint32_t>(rows * rowBytes),
                      picture.pixels.data() + static_cast<size_t>(row) * rowBytes);
    }
    // The focus reply comes back only after the server has handled every earlier request, so the
    // bands are on screen when put returns; the reply itself is unused and freed.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

void X11Painter::warpPointer(int x, int y) {
    // No source window, so the pointer moves to absolute root coordinates.
    xcb_warp_pointer(connection_, XCB_NONE, screen_->root, 0, 0, 0, 0, static_cast<int16_t>(x),
                     static_cast<int16_t>(y));
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

}  // namespace corvane::test
