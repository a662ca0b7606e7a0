// The worker's answer to each pipe message: control requests run against the
// capture and are answered with one reply each; input events go to the
// injector, after a check of the input desktop when the worker follows it.
#pragma once

#include "ipc/message.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace corvane {

class CaptureControl;
class DesktopSwitcher;
class HostInputInjector;
class ServiceLog;

class WorkerMessageHandler {
public:
    using Send = std::function<bool(ipc::MsgType type, const std::string& payload)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // desktop is null when the worker does not follow the input desktop.
    WorkerMessageHandler(CaptureControl& capture, HostInputInjector& input, DesktopSwitcher* desktop,
                         ServiceLog& log, Send send, Clock clock = std::chrono::steady_clock::now);

    // Pipe server thread.
    void handle(ipc::MsgType type, const uint8_t* payload, size_t size);

    // Of a command name, what the log shows at most.
    static constexpr size_t kMaxLoggedCommand = 64;
    // The reply text for one control request (logged as a CONTROL line).
    std::string control(std::string_view request);

private:
    std::string _perform(const std::string& cmd, std::string_view request);
    std::string _start(std::string_view request);
    void _input(std::string_view event);

    CaptureControl& capture_;
    HostInputInjector& input_;
    DesktopSwitcher* desktop_;
    ServiceLog& log_;
    Send send_;
    Clock clock_;
    std::chrono::steady_clock::time_point lastDesktopCheck_{};
    bool desktopChecked_ = false;
};

}  // namespace corvane
