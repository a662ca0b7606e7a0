#include "app/corvane_video/plugin_call.h"

#include <QCoreApplication>
#include <utility>

#include "app/corvane_video/video_plugin_error.h"

namespace corvane {

MessengerReply::MessengerReply(toolkit::HostMessenger* messenger, std::string channel, std::vector<uint8_t> message)
    : messenger_(messenger), channel_(std::move(channel)), message_(std::move(message)) {}

bool MessengerReply::await_suspend(std::coroutine_handle<> waiting) {
    if (messenger_ == nullptr) {
        state_->reply.emplace(std::nullopt);
        return false;
    }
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

QCoro::Task<toolkit::EncodableValue> callPluginMethod(toolkit::HostMessenger* messenger, std::string channel,
                                                      toolkit::MethodCall call) {
    const std::string method = call.method;
    const auto missing = [&] {
        return VideoPluginError(VideoPluginError::Kind::MissingPlugin, QString(),
                                QStringLiteral("No implementation found for method %1 on channel %2")
                                    .arg(QString::fromStdString(method), QString::fromStdString(channel)));
    };
    const std::optional<std::vector<uint8_t>> reply =
        co_await MessengerReply(messenger, channel, toolkit::encodeMethodCall(call));
    if (!reply) {
        throw missing();
    }
    toolkit::Decoded<toolkit::MethodResponse> response = toolkit::decodeResponse(*reply);
    if (!response.value) {
        throw VideoPluginError(VideoPluginError::Kind::Malformed, QString(), QString::fromStdString(response.error));
    }
    switch (response.value->kind) {
    case toolkit::MethodResponse::Kind::Success:
        co_return std::move(response.value->result);
    case toolkit::MethodResponse::Kind::Error:
        throw VideoPluginError(VideoPluginError::Kind::Platform, QString::fromStdString(response.value->errorCode),
                               QString::fromStdString(response.value->errorMessage));
    case toolkit::MethodResponse::Kind::NotImplemented:
        break;
    }
    throw missing();
}

}  // namespace corvane
