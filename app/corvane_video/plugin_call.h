// One call of a plug-in method over the application's messenger, awaited on
// the UI thread's event loop.
#pragma once

#include <QCoro/QCoroTask>
#include <coroutine>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/corvane_video/video_plugin_error.h"
#include "toolkit/host/host_messenger.h"
#include "toolkit/standard_codec.h"

namespace corvane {

// Awaits the raw answer to one message; none when no plug-in handles the
// channel. An answer that arrives later resumes the caller on a fresh turn
// of the event loop, never inside the plug-in's call stack.
class MessengerReply {
public:
    MessengerReply(toolkit::HostMessenger* messenger, std::string channel, std::vector<uint8_t> message);

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> waiting);
    std::optional<std::vector<uint8_t>> await_resume();

private:
    struct State {
        std::optional<std::optional<std::vector<uint8_t>>> reply;
        std::coroutine_handle<> waiting;
    };
    toolkit::HostMessenger* messenger_;
    std::string channel_;
    std::vector<uint8_t> message_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The method's result, or the failure: an error answer (Platform), no
// plug-in or "not implemented" (MissingPlugin), an answer that does not
// decode (Malformed).
struct PluginAnswer {
    toolkit::EncodableValue value;
    std::optional<VideoPluginError> error;
};

// Never raises: GCC 12 destroys the parameters of a coroutine twice when an
// exception leaves it, so the raising happens in callers without such parameters.
QCoro::Task<PluginAnswer> callPluginMethod(toolkit::HostMessenger* messenger, std::string channel,
                                           toolkit::MethodCall call);

}  // namespace corvane
