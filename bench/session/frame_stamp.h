// A time stamp drawn into the picture as two rows of black and white blocks
// (the bits and their complement), read back from a decoded frame. The
// complement row rejects frames whose blocks the encoder has smeared.
#pragma once

#include <QImage>
#include <cstdint>
#include <optional>

namespace corvane::bench {

inline constexpr int kStampBits = 24;
inline constexpr int kStampBlock = 40;  // pixels per block side
inline constexpr uint32_t kStampMask = (1u << kStampBits) - 1;

// Milliseconds of the steady clock (shared by all processes of the machine),
// cut to the stamp's width.
uint32_t stampNow();
// Whether bit i of the stamp is set (the first row; the second holds the complement).
inline bool stampBit(uint32_t stamp, int i) { return ((stamp >> i) & 1u) != 0; }
// The stamp in the frame's top-left corner; none when the rows disagree.
std::optional<uint32_t> readStamp(const QImage& frame);
// Milliseconds from `drawn` to `now`, across the wrap of the stamp.
inline uint32_t stampDelay(uint32_t drawn, uint32_t now) { return (now - drawn) & kStampMask; }

}  // namespace corvane::bench
