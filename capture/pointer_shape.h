// The mouse pointer as the capture draws it: conversion of the shapes the
// screen source reports into BGRA with alpha, clipping against the screen and
// blending into a BGRA picture.
#pragma once

#include <cstdint>
#include <vector>

namespace corvane {

// Values as the desktop duplication reports them.
enum class PointerShapeType : uint32_t {
    Monochrome = 1,   // AND mask over XOR mask, 1 bit per pixel, stacked
    Color = 2,        // BGRA with alpha
    MaskedColor = 4,  // BGR, the fourth byte is an XOR mask
};

inline constexpr int kMaxPointerSize = 128;

// A shape as read from the screen source; height counts both masks for
// monochrome shapes.
struct RawPointerShape {
    PointerShapeType type = PointerShapeType::Color;
    int width = 0;
    int height = 0;
    int pitch = 0;
    int hotX = 0;
    int hotY = 0;
    std::vector<uint8_t> bytes;
};

// Width × height BGRA pixels, rows packed. Empty when nothing is to be drawn.
struct CursorImage {
    int width = 0;
    int height = 0;
    int hotX = 0;
    int hotY = 0;
    std::vector<uint8_t> pixels;

    bool empty() const { return width == 0 || height == 0; }
};

// Where the visible part of the pointer lies: a rectangle of the screen
// (x, y, width, height) and the matching top-left pixel inside the shape.
struct PointerClip {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int shapeX = 0;
    int shapeY = 0;

    bool empty() const { return width <= 0 || height <= 0; }
};

// Updates stored from raw: a zero-sized or inconsistent shape keeps the
// previous one; one larger than 128 pixels clears it.
void convertPointerShape(const RawPointerShape& raw, CursorImage& stored);

// The pointer's rectangle (position minus hot spot) clipped to the screen.
PointerClip clipPointer(const CursorImage& image, int pointerX, int pointerY, int screenWidth,
                        int screenHeight);

// Blends the clipped part of the shape over BGRA pixels whose top-left is the
// clip's top-left: c = (shape × a + screen × (255 − a)) / 255 for a > 0, the
// screen's alpha unchanged.
void blendPointer(uint8_t* topLeft, int pitch, const CursorImage& image, const PointerClip& clip);

}  // namespace corvane
