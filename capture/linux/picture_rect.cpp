/*
 * Implements rectangle arithmetic on pixel rectangles whose right and bottom edges are exclusive,
 * and converts one rectangle of BGRX pixels into a kept 4:2:0 picture with libyuv. Rectangles
 * aligned to even edges cover only whole 2×2 chroma samples. That lets the chroma plane addresses
 * be found by halving the rectangle's coordinates, and it keeps neighbouring conversions from
 * overwriting each other's chroma.
 */
#include "capture/linux/picture_rect.h"

#include <algorithm>
#include <cstddef>

#include <libyuv/convert_from_argb.h>

namespace corvane::linux_capture {

PixelRect intersect(const PixelRect& a, const PixelRect& b) {
    const int x0 = std::max(a.x, b.x);
    const int y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.width, b.x + b.width);
    const int y1 = std::min(a.y + a.height, b.y + b.height);
    // Rectangles that only touch at an edge give an empty result.
    if (x1 <= x0 || y1 <= y0) {
        return {};
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

PixelRect boundingBox(const PixelRect& a, const PixelRect& b) {
    if (a.empty()) {
        return b;
    }
    if (b.empty()) {
        return a;
    }
    // The result may include pixels that lie in neither rectangle.
    const int x0 = std::min(a.x, b.x);
    const int y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.width, b.x + b.width);
    const int y1 = std::max(a.y + a.height, b.y + b.height);
    return {x0, y0, x1 - x0, y1 - y0};
}

PixelRect alignToChroma(const PixelRect& r, int width, int height) {
    if (r.empty()) {
        return {};
    }
    // Example: {3,5,4,1} gives x0=2, y0=4, x1=8, y1=6, which is {2,4,6,2} before clipping.
    const int x0 = r.x & ~1;
    const int y0 = r.y & ~1;
    const int x1 = (r.x + r.width + 1) & ~1;
    const int y1 = (r.y + r.height + 1) & ~1;
    return intersect({x0, y0, x1 - x0, y1 - y0}, {0, 0, width, height});
}

bool convertRect(const uint8_t* topLeft, int pitch, const PixelRect& rect,
                 const PlanarPicture& picture) {
    if (rect.empty()) {
        return true;
    }
    // column is a byte offset within the plane row.
    auto at = [&](int plane, int row, int column) {
        return picture.planes[plane] + static_cast<ptrdiff_t>(row) * picture.pitches[plane] + column;
    };
    uint8_t* y = at(0, rect.y, rect.x);
    // libyuv's "ARGB" is B, G, R, A in memory: the X server's 32-bit layout.
    if (picture.layout == InputLayout::NV12) {
        // In NV12, one U/V pair takes two bytes, so chroma sample rect.x/2 starts at byte rect.x.
        // Only the row is halved.
        return libyuv::ARGBToNV12(topLeft, pitch, y, picture.pitches[0], at(1, rect.y / 2, rect.x),
                                  picture.pitches[1], rect.width, rect.height) == 0;
    }
    // Both chroma planes are halved in both directions. libyuv returns 0 on success.
    return libyuv::ARGBToI420(topLeft, pitch, y, picture.pitches[0],
                              at(1, rect.y / 2, rect.x / 2), picture.pitches[1],
                              at(2, rect.y / 2, rect.x / 2), picture.pitches[2], rect.width,
                              rect.height) == 0;
}

}  // namespace corvane::linux_capture
