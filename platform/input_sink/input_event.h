// One input event record of the controller after decoding, and the Windows
// input records that apply it. The application's injector and the host
// service's injector both turn events into records here, so that a record
// has the same effect whichever of them applies it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/input_sink/native_input.h"

namespace corvane {

struct InputEvent {
    enum class Kind { Move, Button, Wheel, Key, Combo, SecureAttention };

    Kind kind = Kind::Move;
    double x = 0;                 // Move, Button: fraction of the picture's width
    double y = 0;                 // Move, Button: fraction of its height
    int button = 0;               // Button: 0 left, 1 right, 2 middle
    bool down = false;            // Button, Key: a press
    int32_t wheel = 0;            // Wheel: mouseData units, within kMaxWheel
    uint16_t vk = 0;              // Key: virtual-key code, 0 when none
    uint32_t ch = 0;              // Key: Unicode code point, 0 when none
    std::vector<uint16_t> keys;   // Combo: virtual-key codes in press order

    bool operator==(const InputEvent&) const = default;
};

// What one record may ask for. A partner may control the host, but no single
// record may make it do unbounded work.
namespace input_limits {
// A record's text; controllers write well under 100 bytes.
inline constexpr size_t kMaxRecordBytes = 1000;
// A wheel turn per record (100 notches); more is clamped to this.
inline constexpr int32_t kMaxWheel = 12000;
// Keys of one chord.
inline constexpr size_t kMaxComboKeys = 16;
// Positions at most one picture's size outside the picture; they are clamped
// to its edge, anything further is no position a controller produces.
inline constexpr double kMinCoordinate = -1.0;
inline constexpr double kMaxCoordinate = 2.0;
// Virtual-key codes are one byte.
inline constexpr uint32_t kMaxVirtualKey = 0xFF;
inline constexpr uint32_t kMaxCodePoint = 0x10FFFF;
}  // namespace input_limits

// An absolute pointer record at the position (clamped to the picture), with
// the move and absolute flags and any further `flags`.
NativeInput pointerInput(double x, double y, uint32_t flags = 0);
// The flag of a button change; none for a button other than 0, 1 or 2.
std::optional<uint32_t> buttonFlag(int button, bool down);
NativeInput wheelInput(int32_t delta);
// A virtual-key record when vk is not 0, else a Unicode record for the low 16
// bits of ch when that is not 0, else none.
std::optional<NativeInput> keyInput(uint16_t vk, uint32_t ch, bool down);

// The records that apply the event, in order; none for the secure attention
// sequence, which is no input record.
std::vector<NativeInput> nativeInputs(const InputEvent& event);

}  // namespace corvane
