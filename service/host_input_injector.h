// Applies the controller's input events (JSON records) in the worker and
// remembers what is held down, so that a client that goes away never leaves
// a key or button pressed on the host.
#pragma once

#include "platform/input_sink/held_inputs.h"
#include "platform/input_sink/input_event_decoder.h"
#include "service/input_sink.h"

#include <chrono>
#include <string_view>

namespace corvane {

class ServiceLog;

class HostInputInjector {
public:
    HostInputInjector(InputSink& sink, ServiceLog& log);

    // One input event. Pipe server thread only, like releaseAll and newSession.
    void apply(std::string_view text);
    // Releases every held button (at the last position) and key.
    void releaseAll();
    // The client went away: the next one's faulty records are logged afresh.
    void newSession();

private:
    void _send(const NativeInput& record);

    InputSink& sink_;
    ServiceLog& log_;
    InputEventDecoder decoder_;
    HeldInputs held_;
    bool heldKeysNoted_ = false;
    std::chrono::steady_clock::time_point lastFailureLine_{};
    bool failureLogged_ = false;
};

}  // namespace corvane
