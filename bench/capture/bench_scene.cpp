#include "bench_scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvane::bench {
namespace {

constexpr int kBits = 16;
constexpr int kBlock = 32;  // code block size: survives any sensible compression
constexpr int kBoxSize = 160;
constexpr int kStripWidth = 640;

void fillTexture(std::vector<uint8_t>& texture, int width, int height) {
    texture.resize(static_cast<size_t>(width) * height * 4);
    uint32_t state = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = texture.data() + (static_cast<size_t>(y) * width + x) * 4;
            // Windows, bars and "text" lines: flat areas with sharp detail.
            const int cell = (x / 240 + y / 180) % 4;
            const uint8_t base[4][3] = {
                {230, 230, 230}, {60, 110, 200}, {240, 240, 250}, {40, 40, 48}};
            p[0] = base[cell][0];
            p[1] = base[cell][1];
            p[2] = base[cell][2];
            p[3] = 0;
            state = state * 1664525u + 1013904223u;
            const bool textRow = (y % 18) < 11 && (x % 240) > 20 && (x % 240) < 220;
            if (textRow && ((state >> 28) & 3) == 0) {
                p[0] = p[1] = p[2] = cell % 2 ? 250 : 20;
            }
            if ((x % 480) < 2 || (y % 360) < 2) {
                p[0] = 90;
                p[1] = 90;
                p[2] = 90;
            }
        }
    }
}

void drawCode(uint32_t n, uint8_t* topLeft, int stride) {
    for (int bit = 0; bit < kBits; ++bit) {
        const uint8_t value = ((n >> bit) & 1) ? 255 : 0;
        for (int y = 0; y < kBlock; ++y) {
            uint8_t* row = topLeft + static_cast<size_t>(y) * stride + bit * kBlock * 4;
            for (int x = 0; x < kBlock; ++x) {
                row[x * 4] = row[x * 4 + 1] = row[x * 4 + 2] = value;
            }
        }
    }
}

}  // namespace

Scene::Scene(SceneKind kind, int width, int height)
    : kind_(kind), width_(width), height_(height), textureWidth_(width * 2) {
    fillTexture(texture_, textureWidth_, height_);
}

void Scene::dirtyRect(int& x, int& y, int& width, int& height) const {
    if (kind_ == SceneKind::FullMotion) {
        x = y = 0;
        width = width_;
        height = height_;
        return;
    }
    x = 0;
    y = 0;
    width = kStripWidth;
    height = kBoxSize + kBlock;
}

void Scene::renderDirty(uint32_t n, std::vector<uint8_t>& out) const {
    int x0, y0, w, h;
    dirtyRect(x0, y0, w, h);
    out.resize(static_cast<size_t>(w) * h * 4);
    const int shift = kind_ == SceneKind::FullMotion ? static_cast<int>((n * 8) % width_) : 0;
    for (int y = 0; y < h; ++y) {
        std::memcpy(
            out.data() + static_cast<size_t>(y) * w * 4,
            texture_.data() + (static_cast<size_t>(y0 + y) * textureWidth_ + x0 + shift) * 4,
            static_cast<size_t>(w) * 4);
    }
    if (kind_ == SceneKind::SmallRegion) {
        const int boxX = static_cast<int>((n * 6) % (kStripWidth - kBoxSize));
        for (int y = kBlock; y < h; ++y) {
            for (int x = boxX; x < boxX + kBoxSize; ++x) {
                uint8_t* p = out.data() + (static_cast<size_t>(y) * w + x) * 4;
                p[0] = static_cast<uint8_t>(40 + (x - boxX));
                p[1] = 160;
                p[2] = static_cast<uint8_t>(200 - (y - kBlock));
            }
        }
    }
    drawCode(n, out.data(), w * 4);
}

void Scene::render(uint32_t n, std::vector<uint8_t>& out) const {
    out.resize(static_cast<size_t>(width_) * height_ * 4);
    for (int y = 0; y < height_; ++y) {
        std::memcpy(out.data() + static_cast<size_t>(y) * width_ * 4,
                    texture_.data() + static_cast<size_t>(y) * textureWidth_ * 4,
                    static_cast<size_t>(width_) * 4);
    }
    int x0, y0, w, h;
    dirtyRect(x0, y0, w, h);
    std::vector<uint8_t> dirty;
    renderDirty(n, dirty);
    for (int y = 0; y < h; ++y) {
        std::memcpy(out.data() + (static_cast<size_t>(y0 + y) * width_ + x0) * 4,
                    dirty.data() + static_cast<size_t>(y) * w * 4, static_cast<size_t>(w) * 4);
    }
}

int Scene::readNumber(const uint8_t* bgra, int stride) {
    uint32_t n = 0;
    for (int bit = 0; bit < kBits; ++bit) {
        int sum = 0;
        for (int y = 12; y < 20; ++y) {
            for (int x = 12; x < 20; ++x) {
                sum += bgra[static_cast<size_t>(y) * stride + (bit * kBlock + x) * 4 + 1];
            }
        }
        const int average = sum / 64;
        if (average > 80 && average < 176) {
            return -1;
        }
        if (average >= 176) {
            n |= 1u << bit;
        }
    }
    return static_cast<int>(n);
}

double psnr(const uint8_t* expected, const uint8_t* actual, int width, int height) {
    double sum = 0;
    const size_t count = static_cast<size_t>(width) * height;
    for (size_t i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c) {
            const double d = static_cast<double>(expected[i * 4 + c]) - actual[i * 4 + c];
            sum += d * d;
        }
    }
    const double mse = sum / (3.0 * static_cast<double>(count));
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace corvane::bench
