// Pointer shapes come from the screen source (the OS); whatever their type,
// size and pitch, conversion and drawing stay inside their buffers.
#include <cstdint>
#include <cstring>
#include <vector>

#include "capture/pointer_shape.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The header takes 11 bytes, so every accepted input leaves at least one byte of shape data.
    if (size < 12) {
        return 0;
    }
    corvane::RawPointerShape raw;
    // The type comes out as a value from 0 to 4.
    raw.type = static_cast<corvane::PointerShapeType>(data[0] % 5);
    // 9 bits allow sizes 0 to 511, beyond the 128 limit; the pitch takes a full 16 bits.
    raw.width = data[1] | ((data[2] & 1) << 8);
    raw.height = data[3] | ((data[4] & 1) << 8);
    raw.pitch = data[5] | (data[6] << 8);
    raw.hotX = static_cast<int8_t>(data[7]);
    raw.hotY = static_cast<int8_t>(data[8]);
    // Positions run from −96 to 159 around the 64-pixel screen, so clipping is tried off every
    // edge.
    const int pointerX = static_cast<int8_t>(data[9]) + 32;
    const int pointerY = static_cast<int8_t>(data[10]) + 32;
    raw.bytes.assign(data + 11, data + size);

    corvane::CursorImage image;
    corvane::convertPointerShape(raw, image);
    // A non-empty image must hold exactly width × height × 4 bytes, or the run traps.
    if (!image.empty() &&
        image.pixels.size() != static_cast<size_t>(image.width) * image.height * 4) {
        __builtin_trap();
    }
    constexpr int kScreen = 64;
    std::vector<uint8_t> screen(kScreen * kScreen * 4, 0x55);
    const corvane::PointerClip clip =
        corvane::clipPointer(image, pointerX, pointerY, kScreen, kScreen);
    if (!clip.empty()) {
        // Drawing starts at the clipped corner of the screen, with a row stride of 64 × 4 bytes.
        corvane::blendPointer(screen.data() + (clip.y * kScreen + clip.x) * 4, kScreen * 4, image,
                              clip);
    }
    return 0;
}
