/*
 * Turns pointer shapes from the screen source into packed BGRA with straight alpha, clips the
 * pointer's rectangle to the screen and blends it into a BGRA picture. convertPointerShape checks
 * the shape's size and pitch against its bytes before either converter reads them. clipPointer's
 * result gives both the screen rectangle and the offset into the shape, which blendPointer then
 * walks row by row.
 */
#include "capture/pointer_shape.h"

#include <algorithm>
#include <cstddef>

namespace corvane {
namespace {

// Bit x of a 1-bit-per-pixel row, most significant bit first: x = 9 tests byte 1 against 0x40.
bool maskBit(const uint8_t* row, int x) {
    return (row[x / 8] & (0x80 >> (x % 8))) != 0;
}

// The AND mask fills the first height rows and the XOR mask the next height rows, with the same
// pitch; AND 1 with XOR 0 leaves the screen as it is, so those pixels get alpha 0.
void convertMonochrome(const RawPointerShape& raw, int height, uint8_t* out) {
    for (int y = 0; y < height; ++y) {
        const uint8_t* andRow = raw.bytes.data() + static_cast<size_t>(y) * raw.pitch;
        const uint8_t* xorRow = raw.bytes.data() + static_cast<size_t>(y + height) * raw.pitch;
        for (int x = 0; x < raw.width; ++x, out += 4) {
            const bool andBit = maskBit(andRow, x);
            const bool xorBit = maskBit(xorRow, x);
            if (andBit && !xorBit) {
                out[0] = out[1] = out[2] = out[3] = 0;
                continue;
            }
            // Screen inversion (AND 1, XOR 1) cannot be composed; white shows it.
            const uint8_t value = xorBit ? 255 : 0;
            out[0] = out[1] = out[2] = value;
            out[3] = 255;
        }
    }
}

// With masked, the fourth byte is an XOR mask turned into alpha: 0 becomes opaque and anything
// else transparent, so pixels that would alter the screen are not drawn.
void convertColor(const RawPointerShape& raw, int height, bool masked, uint8_t* out) {
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = raw.bytes.data() + static_cast<size_t>(y) * raw.pitch;
        for (int x = 0; x < raw.width; ++x, out += 4) {
            const uint8_t* in = row + x * 4;
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = masked ? (in[3] == 0 ? 255 : 0) : in[3];
        }
    }
}

}  // namespace

void convertPointerShape(const RawPointerShape& raw, CursorImage& stored) {
    const bool mono = raw.type == PointerShapeType::Monochrome;
    // A monochrome height counts both masks: a raw height of 64 gives a 32-row pointer.
    const int height = mono ? raw.height / 2 : raw.height;
    if (raw.width <= 0 || height <= 0) {
        return;
    }
    if (raw.width > kMaxPointerSize || height > kMaxPointerSize) {
        stored = CursorImage{};
        return;
    }
    // The bytes come from the OS; a shape that does not fit its own pitch is ignored.
    const int rowBytes = mono ? (raw.width + 7) / 8 : raw.width * 4;
    const int rows = mono ? height * 2 : height;
    // Example: a 32-wide monochrome shape of raw height 64 needs a pitch of at least 4 and at
    // least pitch × 64 bytes.
    if (raw.pitch < rowBytes || raw.bytes.size() < static_cast<size_t>(raw.pitch) * rows) {
        return;
    }
    CursorImage image;
    image.width = raw.width;
    image.height = height;
    image.hotX = raw.hotX;
    image.hotY = raw.hotY;
    image.pixels.resize(static_cast<size_t>(raw.width) * height * 4);
    switch (raw.type) {
        case PointerShapeType::Monochrome:
            convertMonochrome(raw, height, image.pixels.data());
            break;
        case PointerShapeType::Color:
            convertColor(raw, height, false, image.pixels.data());
            break;
        case PointerShapeType::MaskedColor:
            convertColor(raw, height, true, image.pixels.data());
            break;
        // An unknown type keeps the previous shape, like an inconsistent one.
        default:
            return;
    }
    stored = std::move(image);
}

PointerClip clipPointer(const CursorImage& image, int pointerX, int pointerY, int screenWidth,
                        int screenHeight) {
    PointerClip clip;
    if (image.empty()) {
        return clip;
    }
    // Example: pointer at (5, 3), hot spot (10, 10), 32×32 shape: left −5, top −7, clip at (0, 0)
    // of 27×25, with shapeX 5 and shapeY 7.
    const int left = pointerX - image.hotX;
    const int top = pointerY - image.hotY;
    const int right = std::min(left + image.width, screenWidth);
    const int bottom = std::min(top + image.height, screenHeight);
    clip.x = std::max(left, 0);
    clip.y = std::max(top, 0);
    clip.width = right - clip.x;
    clip.height = bottom - clip.y;
    clip.shapeX = clip.x - left;
    clip.shapeY = clip.y - top;
    return clip;
}

void blendPointer(uint8_t* topLeft, int pitch, const CursorImage& image, const PointerClip& clip) {
    if (clip.empty()) {
        return;
    }
    for (int y = 0; y < clip.height; ++y) {
        uint8_t* dst = topLeft + static_cast<std::ptrdiff_t>(y) * pitch;
        const uint8_t* src = image.pixels.data() +
                             (static_cast<size_t>(clip.shapeY + y) * image.width + clip.shapeX) * 4;
        for (int x = 0; x < clip.width; ++x, dst += 4, src += 4) {
            // Alpha 0 skips the pixel and 255 replaces it; src 200 over dst 100 at a = 128 gives
            // (25600 + 12700) / 255 = 150.
            const int a = src[3];
            if (a == 0) {
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                dst[c] = static_cast<uint8_t>((src[c] * a + dst[c] * (255 - a)) / 255);
            }
        }
    }
}

}  // namespace corvane
