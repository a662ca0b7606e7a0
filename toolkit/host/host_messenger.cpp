/*
 * Routes messages both ways by channel name. send passes the application's bytes to the plug-in
 * handler set for the channel and wraps the reply in a heap CorvaneResponse that the plug-in owns
 * until respond takes it back and frees it. sendFromPlugin calls the application's handler and
 * answers the plug-in at once. In both maps a null or empty handler erases the channel's entry.
 */
#include "toolkit/host/host_messenger.h"

#include <memory>

// The pending answer of one message sent to a plug-in.
struct CorvaneResponse {
    corvane::toolkit::HostMessenger::Reply reply;
};

namespace corvane::toolkit {

void HostMessenger::send(const std::string& channel, std::span<const uint8_t> message, Reply reply) {
    const auto found = pluginHandlers_.find(channel);
    if (found == pluginHandlers_.end()) {
        reply(std::nullopt);
        return;
    }
    // Copied: the handler may replace itself while it runs.
    const PluginHandler target = found->second;
    auto response = std::make_unique<CorvaneResponse>(CorvaneResponse{std::move(reply)});
    // release hands ownership to the plug-in; respond wraps the pointer in a unique_ptr again, so
    // the response is freed only when the plug-in answers it.
    target.handler(message.data(), message.size(), response.release(), target.userData);
}

void HostMessenger::setHandler(const std::string& channel, Handler handler) {
    if (handler) {
        appHandlers_[channel] = std::move(handler);
    } else {
        appHandlers_.erase(channel);
    }
}

void HostMessenger::setPluginHandler(const std::string& channel, CorvaneMessageHandler handler, void* userData) {
    if (handler != nullptr) {
        pluginHandlers_[channel] = PluginHandler{handler, userData};
    } else {
        pluginHandlers_.erase(channel);
    }
}

void HostMessenger::sendFromPlugin(const std::string& channel, std::span<const uint8_t> message,
                                   CorvaneReplyCallback reply, void* userData) {
    const auto found = appHandlers_.find(channel);
    const bool handled = found != appHandlers_.end();
    if (handled) {
        const Handler handler = found->second;
        handler(message);
    }
    if (reply != nullptr) {
        // The application's handlers answer nothing: an empty answer.
        static const uint8_t kEmpty = 0;
        // A handled channel gets a non-null pointer with size 0, and an unhandled one gets null.
        // The ABI reads these as an empty answer and no handler.
        reply(handled ? &kEmpty : nullptr, 0, userData);
    }
}

void HostMessenger::respond(CorvaneResponse* response, std::span<const uint8_t> bytes) {
    // Adopting the pointer first frees the response even when it holds no reply.
    const std::unique_ptr<CorvaneResponse> owned(response);
    if (owned && owned->reply) {
        owned->reply(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
}

}  // namespace corvane::toolkit
