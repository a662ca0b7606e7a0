// Reproducible screen content for the capture benchmark: every picture
// carries its number in a block code in the top-left corner, so that a
// decoded picture can be compared with the picture that was on screen.
#pragma once

#include <cstdint>
#include <vector>

namespace corvane::bench {

enum class SceneKind {
    FullMotion,   // the whole screen scrolls
    SmallRegion,  // a small box moves on a still desktop
};

class Scene {
public:
    Scene(SceneKind kind, int width, int height);

    // The whole screen while picture number n is shown (BGRX).
    void render(uint32_t n, std::vector<uint8_t>& out) const;
    // The part that changes from picture to picture: x, y, width, height.
    void dirtyRect(int& x, int& y, int& width, int& height) const;
    // Renders only the dirty rectangle (packed rows) for picture n.
    void renderDirty(uint32_t n, std::vector<uint8_t>& out) const;
    // Reads the picture number from a decoded BGRA picture; -1 if unreadable.
    static int readNumber(const uint8_t* bgra, int stride);

    int width() const { return width_; }
    int height() const { return height_; }

private:
    SceneKind kind_;
    int width_;
    int height_;
    std::vector<uint8_t> texture_;  // wider than the screen, scrolled for full motion
    int textureWidth_;
};

double psnr(const uint8_t* expected, const uint8_t* actual, int width, int height);

}  // namespace corvane::bench
