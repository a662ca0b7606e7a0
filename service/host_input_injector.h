// Applies the controller's input events (JSON records) in the worker and
// remembers what is held down, so that a client that goes away never leaves
// a key or button pressed on the host.
#pragma once

#include "service/input_sink.h"

#include <chrono>
#include <set>
#include <string_view>
#include <utility>

namespace corvane {

class ServiceLog;

class HostInputInjector {
public:
    HostInputInjector(InputSink& sink, ServiceLog& log);

    // One input event. Pipe server thread only, like releaseAll.
    void apply(std::string_view text);
    // Releases every held button (at the last position) and key.
    void releaseAll();

private:
    void _pointer(double x, double y, uint32_t flags, int32_t mouseData = 0);
    void _button(int button, bool down, double x, double y);
    void _key(int vk, int ch, bool down);
    void _send(const NativeInput& record);

    InputSink& sink_;
    ServiceLog& log_;
    std::set<int> pressedButtons_;
    std::set<std::pair<int, int>> pressedKeys_;
    double lastX_ = 0.5;
    double lastY_ = 0.5;
    std::chrono::steady_clock::time_point lastFailureLine_{};
    bool failureLogged_ = false;
};

}  // namespace corvane
