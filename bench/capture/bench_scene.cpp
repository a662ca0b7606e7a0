/*
 * Produces the bench's pictures deterministically from a picture number n. The background is a
 * fixed texture twice the screen width, which scrolls for full motion. A moving box or a simulated
 * terminal is drawn over it. Last, n is stamped as a row of black or white blocks along the top so
 * that a decoded picture can be matched back to its number. renderRect draws any sub-rectangle
 * through a clipping canvas, dirtyRects reports what may differ from picture n − 1, and psnr
 * scores a decoded picture against the rendered one.
 */
#include "bench_scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvane::bench {
namespace {

// Only the low 16 bits of n are stamped, so readNumber gives back n modulo 65536.
constexpr int kBits = 16;
constexpr int kBlock = 32;  // code block size: survives any sensible compression
constexpr int kBoxSize = 160;
constexpr int kStripWidth = 640;

// Terminal window: character cells, title bar and padding in pixels.
constexpr int kCellWidth = 10;
constexpr int kCellHeight = 20;
constexpr int kGlyphWidth = 7;
constexpr int kGlyphHeight = 12;
constexpr int kTitleHeight = 24;
constexpr int kPadding = 8;
// Flag bits above the 8-bit character code in each terminal cell; drawing masks the code out with
// 0xFF.
constexpr uint16_t kPromptColour = 0x100;
constexpr uint16_t kCursor = 0x200;

// Scrambles a 32-bit value with xor-shifts and multiplications. All the terminal's text and glyph
// shapes derive from it, so each picture is identical on every run.
uint32_t mix(uint32_t a) {
    a ^= a >> 16;
    a *= 0x7feb352du;
    a ^= a >> 15;
    a *= 0x846ca68bu;
    a ^= a >> 16;
    return a;
}

Rect intersect(const Rect& a, const Rect& b) {
    const int x0 = std::max(a.x, b.x);
    const int y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.width, b.x + b.width);
    const int y1 = std::min(a.y + a.height, b.y + b.height);
    // When the rectangles do not overlap, the negative extent is clamped to 0, so callers can test
    // width or height for emptiness.
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// Fills diagonal-stepping 240 × 180 tiles in four colours. Text-like rows carry scattered dark or
// light pixels, and grey lines are drawn every 480 columns and 360 rows. Alpha is 0 throughout.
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
            // The state advances once for every pixel, used or not, so each pixel's dot depends
            // only on its place in scan order; about one text-row pixel in four gets a dot.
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

// The terminal's text as a grid of cells: character code, prompt colour and
// cursor flags. Lines are typed one character per picture (a command), then
// the command's output appears one line per picture; the window scrolls when
// it is full.
class TerminalText {
public:
    TerminalText(int rows, int cols) : rows_(rows), cols_(cols) {}

    // Replays the text from picture 0 up to n on every call, so the cost grows with n; no state is
    // kept between calls.
    std::vector<uint16_t> at(uint32_t n) const {
        std::vector<Line> lines{{0, -1, 0}};
        for (uint32_t step = 0; step < n; ++step) {
            Line& last = lines.back();
            // One step per picture. The prompt gains a character until the command is complete,
            // then one output line appears per picture, then a new prompt opens. For a 5-character
            // command with 2 output lines, n = 5 shows it fully typed, n = 6 and 7 add the
            // outputs, and n = 8 opens the next prompt.
            if (last.output < 0 && last.length < commandLength(last.command)) {
                ++last.length;
            } else if (last.output + 1 < outputLines(last.command)) {
                const int j = last.output + 1;
                lines.push_back({last.command, j, outputLength(last.command, j)});
            } else {
                lines.push_back({last.command + 1, -1, 0});
            }
            if (static_cast<int>(lines.size()) > rows_) {
                // Keeping only the last rows lines is the scroll.
                lines.erase(lines.begin());
            }
        }
        // Rows below the last line stay 0 and draw as empty cells.
        std::vector<uint16_t> cells(static_cast<size_t>(rows_) * cols_, 0);
        for (size_t row = 0; row < lines.size(); ++row) {
            const Line& line = lines[row];
            uint16_t* out = cells.data() + row * cols_;
            int col = 0;
            // Prompt lines begin with a prompt-coloured "$ ", which takes up two of the row's
            // columns.
            if (line.output < 0) {
                out[col++] = '$' | kPromptColour;
                out[col++] = ' ';
            }
            for (int i = 0; i < line.length && col < cols_; ++i) {
                out[col++] = character(line.command, line.output, i);
            }
            // The cursor sits on the cell after the typed text, and only while the last line is
            // still a prompt; col < cols_ keeps it inside the row.
            if (row + 1 == lines.size() && line.output < 0 && col < cols_) {
                out[col] |= kCursor;
            }
        }
        return cells;
    }

    int rows() const { return rows_; }
    int cols() const { return cols_; }

private:
    struct Line {
        uint32_t command;
        int output;  // -1: the prompt line
        int length;
    };
    // A command has 4 to 31 characters and 0 to 8 output lines.
    static int commandLength(uint32_t k) { return 4 + static_cast<int>(mix(k * 3 + 1) % 28); }
    static int outputLines(uint32_t k) { return static_cast<int>(mix(k * 3 + 2) % 9); }
    int outputLength(uint32_t k, int j) const {
        // Lengths run from 8 to cols − 3: with 62 columns, 8 + h % 52 gives 8 to 59. cols must
        // exceed 10.
        return 8 + static_cast<int>(mix(k * 131 + j * 7 + 3) % static_cast<uint32_t>(cols_ - 10));
    }
    static uint16_t character(uint32_t k, int j, int i) {
        const uint32_t h = mix(k * 7919 + static_cast<uint32_t>(j + 1) * 104729 + i);
        // About one character in six is a space; the rest are printable ASCII from '!' to '~'.
        return h % 6 == 0 ? ' ' : static_cast<uint16_t>('!' + (h >> 8) % 94);
    }

    int rows_;
    int cols_;
};

}  // namespace

// A rectangle of the screen being drawn: screen coordinates, clipped to area.
struct Scene::Canvas {
    Rect area;
    uint8_t* pixels;  // area.width × 4 bytes per row

    uint8_t* at(int x, int y) const {
        return pixels + (static_cast<size_t>(y - area.y) * area.width + (x - area.x)) * 4;
    }
    // Clips r to the canvas first, so callers may pass rectangles that lie partly or wholly
    // outside it; alpha is left unchanged.
    void fill(const Rect& r, uint8_t b, uint8_t g, uint8_t red) const {
        const Rect c = intersect(r, area);
        for (int y = c.y; y < c.y + c.height; ++y) {
            for (int x = c.x; x < c.x + c.width; ++x) {
                uint8_t* p = at(x, y);
                p[0] = b;
                p[1] = g;
                p[2] = red;
            }
        }
    }
};

Scene::Scene(SceneKind kind, int width, int height)
    : kind_(kind), width_(width), height_(height), textureWidth_(width * 2) {
    fillTexture(texture_, textureWidth_, height_);
}

namespace {

Rect terminalWindow(int width, int height) {
    // At 1920 × 1080 this gives x 360, y 160, a width of 1200 and a height of 760.
    return {width * 3 / 16, height * 4 / 27, width * 5 / 8, height * 19 / 27};
}

TerminalText terminalText(const Rect& window) {
    // For a 1200 × 760 window: (760 − 24 − 16) / 20 = 36 rows and (1200 − 16) / 10 = 118 columns.
    return TerminalText((window.height - kTitleHeight - 2 * kPadding) / kCellHeight,
                        (window.width - 2 * kPadding) / kCellWidth);
}

Rect cellRect(const Rect& window, int row, int col) {
    return {window.x + kPadding + col * kCellWidth,
            window.y + kTitleHeight + kPadding + row * kCellHeight, kCellWidth, kCellHeight};
}

}  // namespace

void Scene::_drawTerminal(uint32_t n, Canvas& canvas) const {
    const Rect window = terminalWindow(width_, height_);
    if (intersect(window, canvas.area).width == 0) {
        return;
    }
    canvas.fill({window.x, window.y, window.width, kTitleHeight}, 78, 70, 70);
    canvas.fill({window.x, window.y + kTitleHeight, window.width, window.height - kTitleHeight},
                30, 30, 30);
    const TerminalText text = terminalText(window);
    const std::vector<uint16_t> cells = text.at(n);
    for (int row = 0; row < text.rows(); ++row) {
        for (int col = 0; col < text.cols(); ++col) {
            const uint16_t cell = cells[static_cast<size_t>(row) * text.cols() + col];
            const Rect box = cellRect(window, row, col);
            if (intersect(box, canvas.area).width == 0) {
                continue;
            }
            const bool cursor = (cell & kCursor) != 0;
            if (cursor) {
                canvas.fill(box, 200, 200, 200);
            }
            const uint32_t code = cell & 0xFF;
            // This covers both empty cells (0) and spaces; only the cursor block, if any, is drawn
            // for them.
            if (code <= ' ') {
                continue;
            }
            const bool prompt = (cell & kPromptColour) != 0;
            // Each character code gets a fixed 7 × 12 dot pattern. Each glyph row uses one hashed
            // word, 3 bits per column, with a dot where those bits are below 3 (odds of 3 in 8).
            const uint32_t glyph = mix(code * 2654435761u);
            for (int gy = 0; gy < kGlyphHeight; ++gy) {
                const uint32_t bits = mix(glyph + gy);
                for (int gx = 0; gx < kGlyphWidth; ++gx) {
                    if (((bits >> (gx * 3)) & 7) < 3) {
                        // Text under the cursor is dark on the light block; prompt characters are
                        // green (B 120, G 220, R 80).
                        const uint8_t v = cursor ? 30 : 210;
                        canvas.fill({box.x + 1 + gx, box.y + 4 + gy, 1, 1}, prompt ? 120 : v,
                                    prompt ? 220 : v, prompt ? 80 : v);
                    }
                }
            }
        }
    }
}

void Scene::renderRect(uint32_t n, const Rect& r, std::vector<uint8_t>& out) const {
    out.resize(static_cast<size_t>(r.width) * r.height * 4);
    Canvas canvas{r, out.data()};
    // Full motion scrolls the background 8 pixels per picture and wraps at the screen width: at
    // width 1920, picture 245 shifts by 1960 % 1920 = 40.
    const int shift = kind_ == SceneKind::FullMotion ? static_cast<int>((n * 8) % width_) : 0;
    for (int y = 0; y < r.height; ++y) {
        std::memcpy(canvas.at(r.x, r.y + y),
                    texture_.data() + (static_cast<size_t>(r.y + y) * textureWidth_ + r.x + shift) * 4,
                    static_cast<size_t>(r.width) * 4);
    }
    if (kind_ == SceneKind::SmallRegion) {
        // The box moves 6 pixels per picture along the strip below the number row and wraps after
        // 480 pixels: picture 100 puts it at 600 % 480 = 120.
        const int boxX = static_cast<int>((n * 6) % (kStripWidth - kBoxSize));
        const Rect box = intersect({boxX, kBlock, kBoxSize, kBoxSize}, r);
        for (int y = box.y; y < box.y + box.height; ++y) {
            for (int x = box.x; x < box.x + box.width; ++x) {
                uint8_t* p = canvas.at(x, y);
                p[0] = static_cast<uint8_t>(40 + (x - boxX));
                p[1] = 160;
                p[2] = static_cast<uint8_t>(200 - (y - kBlock));
            }
        }
    }
    if (kind_ == SceneKind::Terminal) {
        _drawTerminal(n, canvas);
    }
    // Stamped last so it lies over any content: bit i of n becomes a 32 × 32 block at x = 32 i,
    // white for 1 and black for 0, with the lowest bit leftmost.
    for (int bit = 0; bit < kBits; ++bit) {
        const uint8_t value = ((n >> bit) & 1) ? 255 : 0;
        canvas.fill({bit * kBlock, 0, kBlock, kBlock}, value, value, value);
    }
}

void Scene::render(uint32_t n, std::vector<uint8_t>& out) const {
    renderRect(n, {0, 0, width_, height_}, out);
}

std::vector<Rect> Scene::dirtyRects(uint32_t n) const {
    switch (kind_) {
        case SceneKind::FullMotion:
            return {{0, 0, width_, height_}};
        case SceneKind::SmallRegion:
            // The strip covers both the number row and every position the moving box can take.
            return {{0, 0, kStripWidth, kBoxSize + kBlock}};
        case SceneKind::Terminal:
            break;
    }
    std::vector<Rect> rects{{0, 0, kBits * kBlock, kBlock}};
    const Rect window = terminalWindow(width_, height_);
    const TerminalText text = terminalText(window);
    const std::vector<uint16_t> before = text.at(n - 1);
    const std::vector<uint16_t> after = text.at(n);
    int minRow = text.rows(), maxRow = -1, minCol = text.cols(), maxCol = -1;
    for (int row = 0; row < text.rows(); ++row) {
        for (int col = 0; col < text.cols(); ++col) {
            const size_t i = static_cast<size_t>(row) * text.cols() + col;
            if (before[i] != after[i]) {
                minRow = std::min(minRow, row);
                maxRow = std::max(maxRow, row);
                minCol = std::min(minCol, col);
                maxCol = std::max(maxCol, col);
            }
        }
    }
    if (maxRow >= 0) {
        const Rect first = cellRect(window, minRow, minCol);
        const Rect last = cellRect(window, maxRow, maxCol);
        // Spans from the top-left of the first changed cell to the bottom-right of the last:
        // changes in rows 3–4 and columns 5–9 give a box 50 wide and 40 high.
        rects.push_back({first.x, first.y, last.x + last.width - first.x,
                         last.y + last.height - first.y});
    }
    return rects;
}

int Scene::readNumber(const uint8_t* bgra, int stride) {
    uint32_t n = 0;
    for (int bit = 0; bit < kBits; ++bit) {
        int sum = 0;
        // Sums only the green channel over the central 8 × 8 pixels of each block, away from its
        // edges.
        for (int y = 12; y < 20; ++y) {
            for (int x = 12; x < 20; ++x) {
                sum += bgra[static_cast<size_t>(y) * stride + (bit * kBlock + x) * 4 + 1];
            }
        }
        const int average = sum / 64;
        // A mid-grey average makes the whole number unreadable rather than a guessed bit; averages
        // of 176 or more read as 1, and 80 or less as 0.
        if (average > 80 && average < 176) {
            return -1;
        }
        if (average >= 176) {
            n |= 1u << bit;
        }
    }
    return static_cast<int>(n);
}

// The result keeps the order a, b, c whatever order the letters come in; other letters are ignored
// and repeated letters add nothing.
std::vector<SceneChoice> chooseScenes(const std::string& letters) {
    const struct {
        char letter;
        SceneChoice choice;
    } all[] = {{'a', {SceneKind::FullMotion, "(a) full-screen motion"}},
               {'b', {SceneKind::SmallRegion, "(b) small moving region on a still desktop"}},
               {'c', {SceneKind::Terminal, "(c) typing and scrolling text in a terminal window"}}};
    std::vector<SceneChoice> chosen;
    for (const auto& s : all) {
        if (letters.find(s.letter) != std::string::npos) {
            chosen.push_back(s.choice);
        }
    }
    return chosen;
}

double psnr(const uint8_t* expected, const uint8_t* actual, int width, int height) {
    double sum = 0;
    const size_t count = static_cast<size_t>(width) * height;
    for (size_t i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c) {
            // Only the blue, green and red channels count; alpha is skipped.
            const double d = static_cast<double>(expected[i * 4 + c]) - actual[i * 4 + c];
            sum += d * d;
        }
    }
    const double mse = sum / (3.0 * static_cast<double>(count));
    // Identical pictures would give an infinite value, so 99 dB is returned for them. An MSE of
    // 6.5025 gives 10 · log10(65025 / 6.5025) = 40 dB.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace corvane::bench
