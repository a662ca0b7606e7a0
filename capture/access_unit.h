// Post-processing of the encoder's output into access units a decoder can
// start from: key-frame detection and the sequence header in front of every
// access unit that lacks its own.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "capture/encoded_frame.h"

namespace corvane {

inline constexpr int kNalIdrSlice = 5;
inline constexpr int kNalSps = 7;

// True when a start code (00 00 01 or 00 00 00 01) is followed by a NAL
// header whose low 5 bits equal nalType. Every position p with p + 4 <
// size is tried; the header byte must lie inside the buffer.
bool containsNalType(std::span<const uint8_t> bytes, int nalType);

// Builds the delivered frame from one encoder output. key: cleanPoint or an
// IDR slice. Data: unchanged if it carries an SPS, else the cached sequence
// header (possibly empty) followed by the bytes.
EncodedFrame assembleAccessUnit(std::span<const uint8_t> bytes, bool cleanPoint,
                                const std::vector<uint8_t>& sequenceHeader);

}  // namespace corvane
