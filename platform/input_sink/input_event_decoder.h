// The one reader of the controller's input event records, used by the
// application's injector and by the host service's: the text must be a JSON
// object whose "t" names a known kind and whose fields have the types and
// ranges that kind needs. A record that fails any check is rejected whole,
// before anything of it is applied.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/input_sink/input_event.h"

namespace corvane {

enum class InputFault {
    None,
    // "t" missing or a kind this host does not know: ignored quietly, a newer
    // controller may send kinds an older host lacks.
    UnknownKind,
    // Not a JSON object, or a field missing or of the wrong type.
    Malformed,
    // A number outside its range or not finite, too many keys, too long a text.
    OutOfRange,
};

struct DecodedInput {
    std::optional<InputEvent> event;
    InputFault fault = InputFault::None;
    // The field at fault; empty when the fault is the record as a whole.
    std::string field;
    // The wheel turn was larger than a record may ask for and was cut down.
    bool wheelClamped = false;
};

DecodedInput decodeInputEvent(std::string_view text);

// Decodes the records of one session and notes its faults in the log: the
// first record of each kind of fault, and the first clamped wheel turn, give
// one line each per session, so a misbehaving partner cannot flood the log.
// The record's text is never logged (it may carry keystrokes). One thread.
class InputEventDecoder {
public:
    using Log = std::function<void(const std::string& line)>;

    explicit InputEventDecoder(Log log);

    // The event, or none when the record is to be dropped.
    std::optional<InputEvent> decode(std::string_view text);
    // Notes faults afresh, for the next session.
    void newSession();

private:
    void _note(const DecodedInput& decoded);

    Log log_;
    bool malformedNoted_ = false;
    bool outOfRangeNoted_ = false;
    bool clampNoted_ = false;
};

}  // namespace corvane
