// One call of a plug-in method over the application's messenger, awaited on
// the UI thread's event loop.
#pragma once

#include <QCoro/QCoroTask>
#include <coroutine>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// The method's result; raises VideoPluginError for an error answer (Platform),
// no plug-in or "not implemented" (MissingPlugin) and an answer that does not
// decode (Malformed).
QCoro::Task<toolkit::EncodableValue> callPluginMethod(toolkit::HostMessenger* messenger, std::string channel,
                                                      toolkit::MethodCall call);

}  // namespace corvane
