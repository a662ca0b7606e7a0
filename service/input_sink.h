// Where the host injector's records go: SendInput on Windows, a uinput
// device (and XTEST for characters) on Linux, a recorder in tests. Records
// keep the Windows layout everywhere: absolute coordinates 0..65535 on the
// primary screen, virtual-key codes, the SendInput flag values.
#pragma once

#include <cstdint>
#include <memory>

namespace corvane {

class ServiceLog;

struct InputRecord {
    enum class Type : uint32_t { Pointer = 0, Key = 1 };

    // Pointer flags.
    static constexpr uint32_t kMove = 0x0001;
    static constexpr uint32_t kLeftDown = 0x0002;
    static constexpr uint32_t kLeftUp = 0x0004;
    static constexpr uint32_t kRightDown = 0x0008;
    static constexpr uint32_t kRightUp = 0x0010;
    static constexpr uint32_t kMiddleDown = 0x0020;
    static constexpr uint32_t kMiddleUp = 0x0040;
    static constexpr uint32_t kWheel = 0x0800;
    static constexpr uint32_t kAbsolute = 0x8000;
    // Key flags.
    static constexpr uint32_t kKeyUp = 0x0002;
    static constexpr uint32_t kUnicode = 0x0004;

    Type type = Type::Pointer;
    int32_t dx = 0;
    int32_t dy = 0;
    int32_t mouseData = 0;
    uint32_t flags = 0;
    uint16_t vk = 0;
    uint16_t scan = 0;

    bool operator==(const InputRecord&) const = default;
};

// Called on the pipe server thread only.
class InputSink {
public:
    struct Result {
        bool ok = true;
        unsigned long error = 0;  // the OS error code when !ok
    };

    virtual ~InputSink() = default;
    virtual Result send(const InputRecord& record) = 0;
    // The secure attention sequence (Ctrl+Alt+Del screen); failures are silent.
    virtual void secureAttention() = 0;
};

// The platform's sink for the worker process.
std::unique_ptr<InputSink> createSystemInputSink(ServiceLog& log);

}  // namespace corvane
