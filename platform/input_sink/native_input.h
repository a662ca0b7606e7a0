// One Windows input record, the unit in which injected mouse and keyboard
// input is described on every platform: absolute pointer coordinates
// 0..65535 on the primary screen, Windows virtual-key codes, and the
// SendInput flag values. The Windows sink passes it to SendInput as it is;
// other platforms translate it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace corvane {

struct NativeInput {
    enum class Type : uint32_t { Mouse = 0, Keyboard = 1 };

    // Mouse flags (dwFlags of MOUSEINPUT).
    static constexpr uint32_t kMove = 0x0001;
    static constexpr uint32_t kLeftDown = 0x0002;
    static constexpr uint32_t kLeftUp = 0x0004;
    static constexpr uint32_t kRightDown = 0x0008;
    static constexpr uint32_t kRightUp = 0x0010;
    static constexpr uint32_t kMiddleDown = 0x0020;
    static constexpr uint32_t kMiddleUp = 0x0040;
    static constexpr uint32_t kWheel = 0x0800;
    static constexpr uint32_t kAbsolute = 0x8000;
    // Keyboard flags (dwFlags of KEYBDINPUT).
    static constexpr uint32_t kKeyUp = 0x0002;
    static constexpr uint32_t kUnicode = 0x0004;

    // One wheel notch in mouseData units.
    static constexpr int32_t kWheelNotch = 120;

    Type type = Type::Mouse;
    int32_t dx = 0;
    int32_t dy = 0;
    int32_t mouseData = 0;
    uint32_t flags = 0;
    uint16_t vk = 0;
    uint16_t scan = 0;

    bool operator==(const NativeInput&) const = default;
};

// Where injected input goes. All calls come from one thread (the
// application's UI thread); implementations are not thread-safe.
class NativeInputSink {
public:
    virtual ~NativeInputSink() = default;

    // Injects one record. Failures are not reported: the record is lost.
    virtual void send(const NativeInput& input) = 0;
    // The secure attention sequence (Ctrl+Alt+Del). False when this platform
    // has no equivalent, so the caller can say so; true when it was tried
    // (a refusal by the OS stays silent).
    virtual bool secureAttention() = 0;
};

// The sink of this OS for the current desktop session. On Linux
// `display` names the X display (empty: $DISPLAY); it is ignored on Windows.
// Never null: when the OS facility cannot be opened the sink drops records.
std::unique_ptr<NativeInputSink> createNativeInputSink(const std::string& display = {});

}  // namespace corvane
