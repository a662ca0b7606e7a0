#include "capture/linux/picture_rect.h"

#include <algorithm>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}
#include <libyuv/convert_from_argb.h>

namespace corvane::linux_capture {

PixelRect intersect(const PixelRect& a, const PixelRect& b) {
    const int x0 = std::max(a.x, b.x);
    const int y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.width, b.x + b.width);
    const int y1 = std::min(a.y + a.height, b.y + b.height);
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
    const int x0 = r.x & ~1;
    const int y0 = r.y & ~1;
    const int x1 = (r.x + r.width + 1) & ~1;
    const int y1 = (r.y + r.height + 1) & ~1;
    return intersect({x0, y0, x1 - x0, y1 - y0}, {0, 0, width, height});
}

bool convertRect(const uint8_t* topLeft, int pitch, const PixelRect& rect, AVFrame* picture) {
    if (rect.empty()) {
        return true;
    }
    uint8_t* y = picture->data[0] + static_cast<ptrdiff_t>(rect.y) * picture->linesize[0] + rect.x;
    const int chromaRow = rect.y / 2;
    // libyuv's "ARGB" is B, G, R, A in memory: the X server's 32-bit layout.
    if (picture->format == AV_PIX_FMT_NV12) {
        uint8_t* uv =
            picture->data[1] + static_cast<ptrdiff_t>(chromaRow) * picture->linesize[1] + rect.x;
        return libyuv::ARGBToNV12(topLeft, pitch, y, picture->linesize[0], uv,
                                  picture->linesize[1], rect.width, rect.height) == 0;
    }
    const int chromaColumn = rect.x / 2;
    uint8_t* u = picture->data[1] + static_cast<ptrdiff_t>(chromaRow) * picture->linesize[1] +
                 chromaColumn;
    uint8_t* v = picture->data[2] + static_cast<ptrdiff_t>(chromaRow) * picture->linesize[2] +
                 chromaColumn;
    return libyuv::ARGBToI420(topLeft, pitch, y, picture->linesize[0], u, picture->linesize[1], v,
                              picture->linesize[2], rect.width, rect.height) == 0;
}

}  // namespace corvane::linux_capture
