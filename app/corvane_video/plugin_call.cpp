/*
 * Turns one method call into a coroutine answer. MessengerReply sends the encoded call and
 * suspends until the messenger's callback stores the reply in shared state. callPluginMethod then
 * decodes that reply and sorts it into a value or a VideoPluginError without throwing.
 */
#include "app/corvane_video/plugin_call.h"

#include <QCoreApplication>
#include <utility>


namespace corvane {

MessengerReply::MessengerReply(toolkit::HostMessenger* messenger, std::string channel, std::vector<uint8_t> message)
    : messenger_(messenger), channel_(std::move(channel)), message_(std::move(message)) {}

// Returning false resumes the caller at once; with no messenger the answer is none, which
// callPluginMethod reads as a missing plug-in.
bool MessengerReply::await_suspend(std::coroutine_handle<> waiting) {
    if (messenger_ == nullptr) {
        state_->reply.emplace(std::nullopt);
        return false;
    }
    // The callback holds the shared state rather than this object, so a late reply still has valid
    // storage. It stores the reply, then, if a coroutine is waiting, clears the handle and resumes
    // it through a queued call on the application object.
    messenger_->send(channel_, message_, [state = state_](std::optional<std::vector<uint8_t>> reply) {
        state->reply.emplace(std::move(reply));
        if (const auto handle = std::exchange(state->waiting, {})) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); },
                                      Qt::QueuedConnection);
        }
    });
    if (state_->reply) {
        return false;  // answered before send returned
    }
    state_->waiting = waiting;
    return true;
}

std::optional<std::vector<uint8_t>> MessengerReply::await_resume() { return std::move(*state_->reply); }

QCoro::Task<PluginAnswer> callPluginMethod(toolkit::HostMessenger* messenger, std::string channel,
                                           toolkit::MethodCall call) {
    MessengerReply sent(messenger, channel, toolkit::encodeMethodCall(call));
    const std::optional<std::vector<uint8_t>> reply = co_await sent;
    PluginAnswer answer;
    toolkit::Decoded<toolkit::MethodResponse> response =
        reply ? toolkit::decodeResponse(*reply) : toolkit::Decoded<toolkit::MethodResponse>{};
    // A reply that does not decode is Malformed and carries the decoder's message; any other
    // outcome that is neither success nor error, including no reply at all, is MissingPlugin.
    if (reply && !response.value) {
        answer.error.emplace(VideoPluginError::Kind::Malformed, QString(), QString::fromStdString(response.error));
    } else if (reply && response.value->kind == toolkit::MethodResponse::Kind::Success) {
        answer.value = std::move(response.value->result);
    } else if (reply && response.value->kind == toolkit::MethodResponse::Kind::Error) {
        answer.error.emplace(VideoPluginError::Kind::Platform, QString::fromStdString(response.value->errorCode),
                             QString::fromStdString(response.value->errorMessage));
    } else {
        answer.error.emplace(VideoPluginError::Kind::MissingPlugin, QString(),
                             QString::fromLatin1("No implementation found for method %1 on channel %2")
                                 .arg(QString::fromStdString(call.method), QString::fromStdString(channel)));
    }
    co_return answer;
}

}  // namespace corvane
