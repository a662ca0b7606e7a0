/*
 * Scans an Annex B byte stream for start codes to find NAL unit types. It also builds delivered
 * frames, placing the cached sequence header in front of each output that has no SPS of its own.
 */
#include "capture/access_unit.h"

namespace corvane {

bool containsNalType(std::span<const uint8_t> bytes, int nalType) {
    const size_t size = bytes.size();
    for (size_t p = 0; p + 4 < size; ++p) {
        if (bytes[p] != 0 || bytes[p + 1] != 0) {
            continue;
        }
        size_t header = 0;
        if (bytes[p + 2] == 1) {
            header = p + 3;
        } else if (bytes[p + 2] == 0 && bytes[p + 3] == 1) {
            header = p + 4;
        } else {
            continue;
        }
        // Example: for 00 00 00 01 67, the four-byte start code matches at p = 0, and 0x67 & 0x1F
        // = 7, which is an SPS.
        if (header < size && (bytes[header] & 0x1F) == nalType) {
            return true;
        }
    }
    return false;
}

EncodedFrame assembleAccessUnit(std::span<const uint8_t> bytes, bool cleanPoint,
                                const std::vector<uint8_t>& sequenceHeader) {
    EncodedFrame frame;
    frame.key = cleanPoint || containsNalType(bytes, kNalIdrSlice);
    // Output that already carries an SPS is kept unchanged, so the header is never doubled.
    if (containsNalType(bytes, kNalSps)) {
        frame.data.assign(bytes.begin(), bytes.end());
        return frame;
    }
    frame.data.reserve(sequenceHeader.size() + bytes.size());
    frame.data.assign(sequenceHeader.begin(), sequenceHeader.end());
    frame.data.insert(frame.data.end(), bytes.begin(), bytes.end());
    return frame;
}

}  // namespace corvane
