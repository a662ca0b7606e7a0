// Applies the controller's input events (JSON records) in the worker and
// remembers what is held down, so that a client that goes away never leaves
// a key or button pressed on the host.
#pragma once

#include "platform/input_sink/input_event_decoder.h"
#include "service/input_sink.h"

#include <chrono>
#include <set>
#include <string_view>
#include <utility>

namespace corvane {

class ServiceLog;

class HostInputInjector {
public:
    // Keys held at once; a press of one more is dropped, so that neither the
    // set nor the releases at a client's departure grow without bound.
    static constexpr size_t kMaxHeldKeys = 16;

    HostInputInjector(InputSink& sink, ServiceLog& log);

    // One input event. Pipe server thread only, like releaseAll and newSession.
    void apply(std::string_view text);
    // Releases every held button (at the last position) and key.
    void releaseAll();
    // The client went away: the next one's faulty records are logged afresh.
    void newSession();

private:
    void _button(int button, bool down, double x, double y);
    void _key(uint16_t vk, uint32_t ch, bool down);
    void _combo(const InputEvent& event);
    void _send(const NativeInput& record);

    InputSink& sink_;
    ServiceLog& log_;
    InputEventDecoder decoder_;
    std::set<int> pressedButtons_;
    std::set<std::pair<uint16_t, uint32_t>> pressedKeys_;
    double lastX_ = 0.5;
    double lastY_ = 0.5;
    bool heldKeysNoted_ = false;
    std::chrono::steady_clock::time_point lastFailureLine_{};
    bool failureLogged_ = false;
};

}  // namespace corvane
