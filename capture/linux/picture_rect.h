// Rectangles of the captured picture and their conversion into the kept
// 4:2:0 encoder input: only what changed on screen is converted again.
#pragma once

#include <cstdint>

namespace corvane::linux_capture {

enum class InputLayout { I420, NV12 };

// A 4:2:0 picture in memory: Y, then U and V (I420) or interleaved U and V
// (NV12, planes[2] unused). Owned by the encoder that reads it.
struct PlanarPicture {
    InputLayout layout = InputLayout::I420;
    uint8_t* planes[3] = {};
    int pitches[3] = {};

    bool valid() const { return planes[0] != nullptr; }
};

// Pixels of the picture: x, y of the top-left corner, width, height.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool empty() const { return width <= 0 || height <= 0; }
    int64_t area() const { return empty() ? 0 : int64_t{width} * height; }
};

// The overlap of a and b (empty when they do not meet).
PixelRect intersect(const PixelRect& a, const PixelRect& b);
// The smallest rectangle holding both (an empty one is ignored).
PixelRect boundingBox(const PixelRect& a, const PixelRect& b);

// r grown to even edges, since one chroma sample of a 4:2:0 picture covers
// 2 × 2 pixels, and clipped to the picture (width and height are even).
PixelRect alignToChroma(const PixelRect& r, int width, int height);

// Converts BGRX pixels into the part rect of picture. rect must be
// chroma-aligned; topLeft is its first pixel, rows pitch bytes apart. The
// result is the same as converting the whole picture.
bool convertRect(const uint8_t* topLeft, int pitch, const PixelRect& rect,
                 const PlanarPicture& picture);

}  // namespace corvane::linux_capture
