// The application's end of the channels: routes messages between the
// application's code and the handlers the plug-ins set. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "toolkit/plugin_abi.h"

namespace corvane::toolkit {

class HostMessenger {
public:
    // none: no plug-in handles the channel.
    using Reply = std::function<void(std::optional<std::vector<uint8_t>>)>;
    // A message a plug-in sent to the application (an event, for example).
    using Handler = std::function<void(std::span<const uint8_t>)>;

    HostMessenger() = default;
    HostMessenger(const HostMessenger&) = delete;
    HostMessenger& operator=(const HostMessenger&) = delete;

    // To the plug-in handling channel. reply is called exactly once, possibly
    // before send returns.
    void send(const std::string& channel, std::span<const uint8_t> message, Reply reply);
    // The application's handler of messages plug-ins send on channel; an empty
    // handler removes it.
    void setHandler(const std::string& channel, Handler handler);

    // The registrar's functions (see plugin_abi.h).
    void setPluginHandler(const std::string& channel, CorvaneMessageHandler handler, void* userData);
    void sendFromPlugin(const std::string& channel, std::span<const uint8_t> message, CorvaneReplyCallback reply,
                        void* userData);
    static void respond(CorvaneResponse* response, std::span<const uint8_t> bytes);

private:
    struct PluginHandler {
        CorvaneMessageHandler handler;
        void* userData;
    };
    std::map<std::string, PluginHandler> pluginHandlers_;
    std::map<std::string, Handler> appHandlers_;
};

}  // namespace corvane::toolkit
