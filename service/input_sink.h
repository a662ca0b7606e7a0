// Where the host injector's records go: SendInput on Windows, a uinput
// device (and XTEST for characters) on Linux, a recorder in tests. Records
// keep the Windows layout everywhere: absolute coordinates 0..65535 on the
// primary screen, virtual-key codes, the SendInput flag values.
#pragma once

#include <memory>

#include "platform/input_sink/native_input.h"

namespace corvane {

class ServiceLog;

// Called on the pipe server thread only.
class InputSink {
public:
    struct Result {
        bool ok = true;
        unsigned long error = 0;  // the OS error code when !ok
    };

    virtual ~InputSink() = default;
    virtual Result send(const NativeInput& record) = 0;
    // The secure attention sequence (Ctrl+Alt+Del screen); failures are silent.
    virtual void secureAttention() = 0;
};

// The platform's sink for the worker process.
std::unique_ptr<InputSink> createSystemInputSink(ServiceLog& log);

}  // namespace corvane
