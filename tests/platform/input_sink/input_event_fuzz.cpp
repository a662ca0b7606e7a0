// Input records come from the partner. Whatever the text, decoding ends in an
// event or a clean rejection, and an event never asks for more than the
// limits allow: a bounded number of records, a bounded wheel turn, positions
// on the screen. A violation traps, so an unbounded record shows up as a
// crash rather than as a slow run.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/input_sink/input_event_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvane;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const DecodedInput decoded = decodeInputEvent(text);
    if (decoded.event.has_value() != (decoded.fault == InputFault::None)) {
        __builtin_trap();
    }
    if (!decoded.event) {
        return 0;
    }
    const auto records = nativeInputs(*decoded.event);
    if (records.size() > 2 * input_limits::kMaxComboKeys) {
        __builtin_trap();
    }
    for (const NativeInput& record : records) {
        if (std::abs(record.mouseData) > input_limits::kMaxWheel || record.dx < 0 || record.dx > 65535 ||
            record.dy < 0 || record.dy > 65535) {
            __builtin_trap();
        }
    }
    return 0;
}
