// Draws known pictures on a test X display and moves its pointer.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::test {

// BGRX pixels, width × height, rows packed.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    const uint8_t* at(int x, int y) const { return pixels.data() + (y * width + x) * 4; }
};

// Smooth gradients with a few solid blocks: typical desktop content.
Picture desktopPicture(int width, int height, int variant);
// Pseudo-random pixels: as hard to compress as a picture gets.
Picture noisePicture(int width, int height, uint32_t seed);
// PSNR in dB of the B, G and R channels of b against a (same size).
double psnr(const Picture& a, const uint8_t* b, int strideB);

class X11Painter {
public:
    explicit X11Painter(const std::string& display);
    ~X11Painter();
    X11Painter(const X11Painter&) = delete;
    X11Painter& operator=(const X11Painter&) = delete;

    bool connected() const { return connection_ && !xcb_connection_has_error(connection_); }
    // Puts the picture on the root window at (x, y) and waits until the server has it.
    void put(const Picture& picture, int x = 0, int y = 0);
    void warpPointer(int x, int y);

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    uint32_t gc_ = 0;
};

}  // namespace corvane::test
