// Windows virtual-key codes and Unicode code points as X keysyms.
#pragma once

#include <cstdint>

namespace corvane::x11 {

// The keysym of the key that a virtual-key code names, or 0 when there is
// none. Left and right modifiers map to their own keysyms; the side-neutral
// codes (16, 17, 18) to the left ones.
unsigned long keysymForVirtualKey(uint16_t vk);

// The keysym that types the code point (Latin-1 directly, the rest from the
// Unicode keysym range); 0 for control characters.
unsigned long keysymForCodePoint(uint32_t codePoint);

}  // namespace corvane::x11
