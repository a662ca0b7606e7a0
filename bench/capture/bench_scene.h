// Reproducible screen content for the capture benchmark: every picture
// carries its number in a block code in the top-left corner, so that a
// decoded picture can be compared with the picture that was on screen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::bench {

enum class SceneKind {
    FullMotion,   // the whole screen scrolls
    SmallRegion,  // a small box moves on a still desktop
    Terminal,     // text is typed and scrolls in a terminal-like window
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class Scene {
public:
    Scene(SceneKind kind, int width, int height);

    // The whole screen while picture number n is shown (BGRX, rows packed).
    void render(uint32_t n, std::vector<uint8_t>& out) const;
    // Only the part r of picture n (rows packed, r.width × 4 bytes each).
    void renderRect(uint32_t n, const Rect& r, std::vector<uint8_t>& out) const;
    // What changes from picture n − 1 to picture n (n ≥ 1); disjoint rectangles.
    std::vector<Rect> dirtyRects(uint32_t n) const;
    // Reads the picture number from a decoded BGRA picture; -1 if unreadable.
    static int readNumber(const uint8_t* bgra, int stride);

    int width() const { return width_; }
    int height() const { return height_; }

private:
    struct Canvas;
    void _drawTerminal(uint32_t n, Canvas& canvas) const;

    SceneKind kind_;
    int width_;
    int height_;
    std::vector<uint8_t> texture_;  // wider than the screen, scrolled for full motion
    int textureWidth_;
};

// The scenes named by letters ("abc") on a command line, in order a, b, c.
struct SceneChoice {
    SceneKind kind;
    const char* title;
};
std::vector<SceneChoice> chooseScenes(const std::string& letters);

double psnr(const uint8_t* expected, const uint8_t* actual, int width, int height);

}  // namespace corvane::bench
