/*
 * Blurs an image in place with three pairs of horizontal and vertical box passes over
 * premultiplied ARGB pixels. softBlur converts the image and derives the box radius from sigma.
 * boxPass then averages each row or column with a running sum, clamping reads at the edges so
 * border pixels repeat instead of fading to transparent.
 */
#include "app/screens/soft_blur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvane {

namespace {

// One running-sum box pass along rows (or, transposed, columns) of
// premultiplied pixels; edges are clamped.
void boxPass(QImage& image, int radius, bool vertical) {
    // For a vertical pass each "line" is a column, so the roles of width and height swap.
    const int lines = vertical ? image.width() : image.height();
    const int length = vertical ? image.height() : image.width();
    const int window = 2 * radius + 1;
    // The line is copied first because results are written back in place; reading from the image
    // would feed already averaged pixels into later sums.
    std::vector<QRgb> line(static_cast<size_t>(length));
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> QRgb& {
            return vertical ? reinterpret_cast<QRgb*>(image.scanLine(i))[l]
                            : reinterpret_cast<QRgb*>(image.scanLine(l))[i];
        };
        for (int i = 0; i < length; ++i) {
            line[static_cast<size_t>(i)] = at(i);
        }
        auto pixel = [&](int i) { return line[static_cast<size_t>(std::clamp(i, 0, length - 1))]; };
        // The first window is centred on index 0, and clamping repeats pixel 0 for the negative
        // indices.
        int sum[4] = {0, 0, 0, 0};
        for (int i = -radius; i <= radius; ++i) {
            const QRgb p = pixel(i);
            sum[0] += qAlpha(p), sum[1] += qRed(p), sum[2] += qGreen(p), sum[3] += qBlue(p);
        }
        for (int i = 0; i < length; ++i) {
            // Integer division truncates, so a channel sum of 7 over a window of 3 writes 2. Each
            // channel sum stays at or below the alpha sum, so the result stays valid
            // premultiplied.
            at(i) = qRgba(sum[1] / window, sum[2] / window, sum[3] / window, sum[0] / window);
            // The window slides by one: the pixel at i+radius+1 enters and the pixel at i−radius
            // leaves, so each step costs the same whatever the radius.
            const QRgb in = pixel(i + radius + 1);
            const QRgb out = pixel(i - radius);
            sum[0] += qAlpha(in) - qAlpha(out);
            sum[1] += qRed(in) - qRed(out);
            sum[2] += qGreen(in) - qGreen(out);
            sum[3] += qBlue(in) - qBlue(out);
        }
    }
}

}  // namespace

QImage softBlur(const QImage& image, double sigma) {
    // The scanline access in boxPass relies on this 32-bit format.
    QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Three boxes of width 2r+1 have the variance ((2r+1)^2 - 1) / 4, about
    // sigma^2 when r is sigma.
    const int radius = std::max(1, static_cast<int>(std::lround(sigma)));
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(result, radius, false);
        boxPass(result, radius, true);
    }
    return result;
}

}  // namespace corvane
