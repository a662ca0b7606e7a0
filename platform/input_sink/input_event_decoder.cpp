#include "platform/input_sink/input_event_decoder.h"

#include <cmath>
#include <utility>

#include "platform/input_sink/json_value.h"

namespace corvane {

namespace {

using namespace input_limits;
using Type = JsonValue::Type;

// Reads the fields of one record. Each read that fails notes the first fault
// and returns a neutral value, so the whole record is checked before the
// caller decides; nothing is applied from a record with a fault.
class RecordFields {
public:
    explicit RecordFields(const JsonValue& record) : record_(record) {}

    double coordinate(const char* name) {
        const JsonValue* value = _number(name);
        if (!value) {
            return 0;
        }
        // NaN fails both comparisons.
        if (!(value->number >= kMinCoordinate && value->number <= kMaxCoordinate)) {
            _fail(InputFault::OutOfRange, name);
            return 0;
        }
        return value->number;
    }

    // An integer-valued number from 0 to max. An optional field that is
    // absent or null reads as 0.
    uint32_t code(const char* name, uint32_t max, bool optional) {
        const JsonValue* value = record_.member(name);
        if (optional && (!value || value->type == Type::Null)) {
            return 0;
        }
        value = _number(name);
        if (!value) {
            return 0;
        }
        if (!std::isfinite(value->number)) {
            _fail(InputFault::OutOfRange, name);
            return 0;
        }
        if (std::trunc(value->number) != value->number) {
            _fail(InputFault::Malformed, name);
            return 0;
        }
        return _withinCode(name, value->number, max);
    }

    // True only for the JSON literal true; anything else is a release.
    bool press() const {
        const JsonValue* value = record_.member("d");
        return value && value->type == Type::Boolean && value->boolean;
    }

    // Truncated to an integer and clamped to what one record may turn.
    int32_t wheel(bool& clamped) {
        const JsonValue* value = _number("dy");
        if (!value) {
            return 0;
        }
        if (!std::isfinite(value->number)) {
            _fail(InputFault::OutOfRange, "dy");
            return 0;
        }
        const double turn = std::trunc(value->number);
        clamped = std::fabs(turn) > kMaxWheel;
        return clamped ? (turn < 0 ? -kMaxWheel : kMaxWheel) : int32_t(turn);
    }

    // Each element truncated to an integer, as the controller's codes are.
    std::vector<uint16_t> keys() {
        const JsonValue* list = record_.member("keys");
        if (!list || list->type != Type::Array) {
            _fail(InputFault::Malformed, "keys");
            return {};
        }
        if (list->items.size() > kMaxComboKeys) {
            _fail(InputFault::OutOfRange, "keys");
            return {};
        }
        std::vector<uint16_t> codes;
        for (const JsonValue& item : list->items) {
            if (item.type != Type::Number) {
                _fail(InputFault::Malformed, "keys");
                return {};
            }
            if (!std::isfinite(item.number)) {
                _fail(InputFault::OutOfRange, "keys");
                return {};
            }
            codes.push_back(uint16_t(_withinCode("keys", std::trunc(item.number), kMaxVirtualKey)));
        }
        return codes;
    }

    // The record checked so far, with `event` when nothing was at fault.
    DecodedInput result(InputEvent event) && {
        if (fault_.fault == InputFault::None) {
            fault_.event = std::move(event);
        }
        return std::move(fault_);
    }

private:
    const JsonValue* _number(const char* name) {
        const JsonValue* value = record_.member(name);
        if (!value || value->type != Type::Number) {
            _fail(InputFault::Malformed, name);
            return nullptr;
        }
        return value;
    }

    uint32_t _withinCode(const char* name, double number, uint32_t max) {
        if (number < 0 || number > max) {
            _fail(InputFault::OutOfRange, name);
            return 0;
        }
        return uint32_t(number);
    }

    void _fail(InputFault fault, const char* name) {
        if (fault_.fault == InputFault::None) {
            fault_.fault = fault;
            fault_.field = name;
        }
    }

    const JsonValue& record_;
    DecodedInput fault_;
};

DecodedInput rejected(InputFault fault) {
    DecodedInput result;
    result.fault = fault;
    return result;
}

}  // namespace

DecodedInput decodeInputEvent(std::string_view text) {
    // Checked before parsing, so a huge text costs nothing but its length.
    if (text.size() > kMaxRecordBytes) {
        return rejected(InputFault::OutOfRange);
    }
    const std::optional<JsonValue> record = parseJson(text);
    if (!record || record->type != Type::Object) {
        return rejected(InputFault::Malformed);
    }
    const JsonValue* kind = record->member("t");
    if (!kind || kind->type != Type::String) {
        return rejected(InputFault::UnknownKind);
    }
    RecordFields fields(*record);
    InputEvent event;
    bool wheelClamped = false;
    if (kind->string == "m") {
        event.kind = InputEvent::Kind::Move;
        event.x = fields.coordinate("x");
        event.y = fields.coordinate("y");
    } else if (kind->string == "b") {
        event.kind = InputEvent::Kind::Button;
        event.button = int(fields.code("b", 2, false));
        event.down = fields.press();
        event.x = fields.coordinate("x");
        event.y = fields.coordinate("y");
    } else if (kind->string == "w") {
        event.kind = InputEvent::Kind::Wheel;
        event.wheel = fields.wheel(wheelClamped);
    } else if (kind->string == "k") {
        event.kind = InputEvent::Kind::Key;
        event.vk = uint16_t(fields.code("vk", kMaxVirtualKey, true));
        event.ch = fields.code("ch", kMaxCodePoint, true);
        event.down = fields.press();
    } else if (kind->string == "combo") {
        event.kind = InputEvent::Kind::Combo;
        event.keys = fields.keys();
    } else if (kind->string == "sas") {
        event.kind = InputEvent::Kind::SecureAttention;
    } else {
        return rejected(InputFault::UnknownKind);
    }
    DecodedInput result = std::move(fields).result(std::move(event));
    result.wheelClamped = result.event && wheelClamped;
    return result;
}

InputEventDecoder::InputEventDecoder(Log log) : log_(std::move(log)) {}

std::optional<InputEvent> InputEventDecoder::decode(std::string_view text) {
    DecodedInput decoded = decodeInputEvent(text);
    _note(decoded);
    return std::move(decoded.event);
}

void InputEventDecoder::newSession() {
    malformedNoted_ = false;
    outOfRangeNoted_ = false;
    clampNoted_ = false;
}

void InputEventDecoder::_note(const DecodedInput& decoded) {
    const std::string field = "поле \"" + decoded.field + "\"";
    if (decoded.fault == InputFault::Malformed && !std::exchange(malformedNoted_, true)) {
        log_("Ввод: запись отклонена: " +
             (decoded.field.empty() ? std::string("не JSON-объект") : field + " отсутствует или неверного типа"));
    } else if (decoded.fault == InputFault::OutOfRange && !std::exchange(outOfRangeNoted_, true)) {
        log_("Ввод: запись отклонена: " + (decoded.field.empty() ? "длиннее " + std::to_string(kMaxRecordBytes) + " байт"
                                                                 : field + " вне допустимого диапазона"));
    }
    if (decoded.wheelClamped && !std::exchange(clampNoted_, true)) {
        log_("Ввод: прокрутка ограничена до ±" + std::to_string(kMaxWheel) + " за запись");
    }
}

}  // namespace corvane
