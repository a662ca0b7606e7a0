/*
 * Produces the steady-clock millisecond stamp that the drawer paints, and reads it back from a
 * received frame by sampling the centre of each block in both rows.
 */
#include "frame_stamp.h"

#include <chrono>

namespace corvane::bench {

uint32_t stampNow() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<uint32_t>(ms.count()) & kStampMask;
}

std::optional<uint32_t> readStamp(const QImage& frame) {
    if (frame.width() < kStampBits * kStampBlock || frame.height() < 2 * kStampBlock) {
        return std::nullopt;
    }
    uint32_t stamp = 0;
    for (int i = 0; i < kStampBits; ++i) {
        const int x = i * kStampBlock + kStampBlock / 2;
        const int bit = qGray(frame.pixel(x, kStampBlock / 2));
        const int complement = qGray(frame.pixel(x, kStampBlock + kStampBlock / 2));
        // Bit i is set only when its block is light (above 160) and its complement dark (below
        // 96); anything in between rejects the frame.
        const bool set = bit > 160 && complement < 96;
        const bool clear = bit < 96 && complement > 160;
        if (!set && !clear) {
            return std::nullopt;
        }
        stamp |= set ? (1u << i) : 0;
    }
    return stamp;
}

}  // namespace corvane::bench
