/*
 * Tests the cursor path in the order the pipeline uses it. convertPointerShape turns a
 * RawPointerShape (type, size, pitch, hotspot, bytes) into a CursorImage of 4 bytes per pixel.
 * clipPointer places that image on a screen of given size with its hotspot at the pointer
 * position. blendPointer mixes the clipped part into screen pixels. Each test builds its shapes by
 * hand, so the expected bytes can be traced from the inputs.
 */
#include "capture/pointer_shape.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Fills every 4-byte pixel with the same b, g, r, a bytes; the pitch is packed at width × 4, so
// only the tests that change it exercise a mismatch.
RawPointerShape colorShape(int width, int height, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
    RawPointerShape raw;
    raw.type = PointerShapeType::Color;
    raw.width = width;
    raw.height = height;
    raw.pitch = width * 4;
    raw.bytes.resize(static_cast<size_t>(raw.pitch) * height);
    for (size_t i = 0; i < raw.bytes.size(); i += 4) {
        raw.bytes[i] = b;
        raw.bytes[i + 1] = g;
        raw.bytes[i + 2] = r;
        raw.bytes[i + 3] = a;
    }
    return raw;
}

// Row-major lookup of 4 bytes per pixel, widened to size_t before the multiply.
const uint8_t* pixel(const CursorImage& image, int x, int y) {
    return image.pixels.data() + (static_cast<size_t>(y) * image.width + x) * 4;
}

TEST(PointerShape, MonochromeMasksAreStackedAndHalved) {
    // 32 × 64: AND mask rows 0..31, XOR mask rows 32..63.
    RawPointerShape raw;
    raw.type = PointerShapeType::Monochrome;
    raw.width = 32;
    raw.height = 64;
    raw.pitch = 4;
    raw.hotX = 3;
    raw.hotY = 4;
    raw.bytes.assign(4 * 64, 0);
    // Row 0: AND 1 / XOR 0 → transparent (all of row 0 by default below).
    for (int i = 0; i < 4; ++i) {
        raw.bytes[i] = 0xFF;
    }
    // Row 1, pixel 0: AND 0 / XOR 1 → white; pixel 1: AND 0 / XOR 0 → black.
    raw.bytes[32 * 4 + 4] = 0x80;
    // Row 2, pixel 0: AND 1 / XOR 1 → inversion, shown white.
    raw.bytes[2 * 4] = 0x80;
    // Byte 34 × 4 is the first byte of mask row 34, which is XOR row 2; together with the AND bit
    // set just above it, it gives the inversion case.
    raw.bytes[34 * 4] = 0x80;

    CursorImage image;
    convertPointerShape(raw, image);
    // The 64 stacked mask rows become a 32-row picture.
    ASSERT_EQ(image.width, 32);
    ASSERT_EQ(image.height, 32);
    EXPECT_EQ(image.hotX, 3);
    EXPECT_EQ(image.hotY, 4);
    EXPECT_EQ(pixel(image, 0, 0)[3], 0);
    EXPECT_EQ(pixel(image, 0, 1)[0], 255);
    EXPECT_EQ(pixel(image, 0, 1)[3], 255);
    EXPECT_EQ(pixel(image, 1, 1)[0], 0);
    EXPECT_EQ(pixel(image, 1, 1)[3], 255);
    // Channel 2 is checked because inversion is drawn as white, so every colour byte is 255.
    EXPECT_EQ(pixel(image, 0, 2)[2], 255);
    EXPECT_EQ(pixel(image, 0, 2)[3], 255);
}

TEST(PointerShape, MaskedColorShowsOnlyUnmaskedPixels) {
    // A colour alpha of 0 marks a plain pixel in a masked shape, so the first pixel comes out
    // opaque with its own colour.
    RawPointerShape raw = colorShape(2, 1, 10, 20, 30, 0);
    raw.type = PointerShapeType::MaskedColor;
    raw.bytes[7] = 0xFF;  // second pixel is an XOR pixel
    CursorImage image;
    convertPointerShape(raw, image);
    ASSERT_EQ(image.width, 2);
    EXPECT_EQ(pixel(image, 0, 0)[0], 10);
    EXPECT_EQ(pixel(image, 0, 0)[3], 255);
    EXPECT_EQ(pixel(image, 1, 0)[3], 0);
}

TEST(PointerShape, SizeRules) {
    CursorImage image;
    convertPointerShape(colorShape(16, 16, 1, 2, 3, 200), image);
    ASSERT_EQ(image.width, 16);
    EXPECT_EQ(pixel(image, 5, 5)[3], 200);  // colour copied with its alpha

    // Zero size keeps the previous shape.
    convertPointerShape(colorShape(0, 16, 1, 2, 3, 255), image);
    EXPECT_EQ(image.width, 16);
    // Inconsistent pitch keeps it as well.
    RawPointerShape bad = colorShape(16, 16, 1, 2, 3, 255);
    // 10 bytes against the 16 × 64 = 1024 that the pitch and height ask for.
    bad.bytes.resize(10);
    convertPointerShape(bad, image);
    EXPECT_EQ(image.width, 16);

    // Larger than 128: cleared, nothing drawn until a smaller one arrives.
    convertPointerShape(colorShape(256, 256, 1, 2, 3, 255), image);
    EXPECT_TRUE(image.empty());
    convertPointerShape(colorShape(128, 128, 1, 2, 3, 255), image);
    EXPECT_EQ(image.width, 128);
}

struct ClipCase {
    const char* name;
    int x, y;
    PointerClip expected;
};

// The shape's top-left is the pointer minus the hotspot. For "top-left corner", 0 − 2 = −2, so two
// columns fall off: width 14 and shapeX 2. For "bottom-right edge", 60 − 2 = 58 leaves 64 − 58 = 6
// columns.
TEST(PointerShape, ClipAgainstScreen) {
    CursorImage image;
    convertPointerShape(colorShape(16, 16, 0, 0, 0, 255), image);
    image.hotX = 2;
    image.hotY = 3;
    const ClipCase cases[] = {
        {"inside", 20, 20, {18, 17, 16, 16, 0, 0}},
        {"top-left corner", 0, 0, {0, 0, 14, 13, 2, 3}},
        {"bottom-right edge", 60, 45, {58, 42, 6, 6, 0, 0}},
    };
    for (const ClipCase& c : cases) {
        const PointerClip clip = clipPointer(image, c.x, c.y, 64, 48);
        EXPECT_EQ(clip.x, c.expected.x) << c.name;
        EXPECT_EQ(clip.y, c.expected.y) << c.name;
        EXPECT_EQ(clip.width, c.expected.width) << c.name;
        EXPECT_EQ(clip.height, c.expected.height) << c.name;
        EXPECT_EQ(clip.shapeX, c.expected.shapeX) << c.name;
        EXPECT_EQ(clip.shapeY, c.expected.shapeY) << c.name;
    }
    // From 100 the shape starts at 98, past the 64-wide screen; from −30 it spans −32 to −16; from
    // y 60 it starts at 57, below 48.
    EXPECT_TRUE(clipPointer(image, 100, 10, 64, 48).empty());
    EXPECT_TRUE(clipPointer(image, -30, 10, 64, 48).empty());
    EXPECT_TRUE(clipPointer(image, 10, 60, 64, 48).empty());
}

TEST(PointerShape, BlendFormulaKeepsScreenAlpha) {
    CursorImage image;
    convertPointerShape(colorShape(2, 1, 200, 100, 0, 128), image);
    image.pixels[7] = 0;  // second pixel fully transparent
    // Two BGRA pixels with a stride of 8 bytes; alpha 77 shows whether the screen's own alpha
    // survives.
    uint8_t screen[8] = {50, 50, 50, 77, 50, 50, 50, 77};
    blendPointer(screen, 8, image, PointerClip{0, 0, 2, 1, 0, 0});
    // Integer blend (src × a + dst × (255 − a)) / 255: (25600 + 6350) / 255 = 125.
    EXPECT_EQ(screen[0], (200 * 128 + 50 * 127) / 255);
    EXPECT_EQ(screen[1], (100 * 128 + 50 * 127) / 255);
    EXPECT_EQ(screen[2], (0 * 128 + 50 * 127) / 255);
    EXPECT_EQ(screen[3], 77);
    // The second pixel has alpha 0, so its screen bytes stay as they were.
    EXPECT_EQ(screen[4], 50);
    EXPECT_EQ(screen[7], 77);
}

}  // namespace
}  // namespace corvane
