// Everything a plug-in author needs: the C++ layer over the registrar of
// toolkit/plugin_abi.h, compiled into the plug-in itself.
//
// A plug-in exports its entry point, obtains the PluginRegistrar for the
// handle it is given, creates its object and hands it over with addPlugin.
// The registrar owns the plug-ins from then on and destroys them (last added
// first) when the application destroys the registrar. The plug-in talks to
// the application through a MethodChannel (calls answered with a value, an
// error or "not implemented") and EventChannels (a stream of values while the
// application listens), both in the standard codec (toolkit/standard_codec.h);
// it lends pictures through the TextureRegistrar and reaches the UI thread from
// its own threads through a UiPump.
//
// Threads: everything here runs on the UI thread, except UiPump::post (any
// thread) and texture picture callbacks (the application's drawing thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "toolkit/plugin_abi.h"
#include "toolkit/standard_codec.h"

namespace corvane::toolkit {

class Plugin {
public:
    virtual ~Plugin() = default;
};

// Sends one answer to an incoming message; an unanswered responder answers
// "not implemented" when it goes.
class Responder {
public:
    Responder(CorvanePluginRegistrarRef registrar, CorvaneResponse* response);
    Responder(Responder&& other) noexcept;
    Responder& operator=(Responder&&) = delete;
    ~Responder();

    void send(std::span<const uint8_t> bytes);

private:
    CorvanePluginRegistrarRef registrar_;
    CorvaneResponse* response_;
};

class BinaryMessenger {
public:
    // none: nobody on the other side handles the channel.
    using Reply = std::function<void(std::optional<std::span<const uint8_t>>)>;
    using Handler = std::function<void(std::span<const uint8_t>, Responder)>;

    explicit BinaryMessenger(CorvanePluginRegistrarRef registrar) : registrar_(registrar) {}
    ~BinaryMessenger();
    BinaryMessenger(const BinaryMessenger&) = delete;
    BinaryMessenger& operator=(const BinaryMessenger&) = delete;

    void send(const std::string& channel, std::span<const uint8_t> bytes, Reply reply = {});
    // An empty handler removes the channel's handler.
    void setHandler(const std::string& channel, Handler handler);

private:
    CorvanePluginRegistrarRef registrar_;
    std::map<std::string, std::unique_ptr<std::pair<CorvanePluginRegistrarRef, Handler>>> handlers_;
};

// The answer to one method call, given once.
class MethodResult {
public:
    explicit MethodResult(Responder responder) : responder_(std::move(responder)) {}
    void success(const EncodableValue& result = {});
    void error(const std::string& code, const std::string& message, const EncodableValue& details = {});
    void notImplemented();

private:
    std::optional<Responder> responder_;
};

class MethodChannel {
public:
    using Handler = std::function<void(const MethodCall& call, MethodResult result)>;

    MethodChannel(BinaryMessenger& messenger, std::string name);
    ~MethodChannel();
    MethodChannel(const MethodChannel&) = delete;
    MethodChannel& operator=(const MethodChannel&) = delete;

    // A call that does not decode is answered with the error "codec".
    void setMethodCallHandler(Handler handler);

private:
    BinaryMessenger& messenger_;
    const std::string name_;
};

// Where a listening application receives a stream's events. UI thread only.
class EventSink {
public:
    EventSink(BinaryMessenger& messenger, std::string channel) : messenger_(messenger), channel_(std::move(channel)) {}
    void success(const EncodableValue& event);
    void error(const std::string& code, const std::string& message, const EncodableValue& details = {});
    void endOfStream();

private:
    BinaryMessenger& messenger_;
    const std::string channel_;
};

class EventChannel {
public:
    struct StreamHandler {
        // The application listens: events go to the sink until cancel.
        std::function<void(const EncodableValue& arguments, std::unique_ptr<EventSink> sink)> onListen;
        std::function<void(const EncodableValue& arguments)> onCancel;
    };

    EventChannel(BinaryMessenger& messenger, std::string name);
    ~EventChannel();
    EventChannel(const EventChannel&) = delete;
    EventChannel& operator=(const EventChannel&) = delete;

    void setStreamHandler(StreamHandler handler);

private:
    BinaryMessenger& messenger_;
    const std::string name_;
};

class TextureRegistrar {
public:
    // Drawing thread: fills the descriptor of the current picture, or false.
    using PictureCallback = std::function<bool(CorvaneTextureDescriptor& out)>;

    explicit TextureRegistrar(CorvanePluginRegistrarRef registrar) : registrar_(registrar) {}
    ~TextureRegistrar();
    TextureRegistrar(const TextureRegistrar&) = delete;
    TextureRegistrar& operator=(const TextureRegistrar&) = delete;

    // The texture's id, or -1.
    int64_t registerTexture(PictureCallback callback);
    void markFrameAvailable(int64_t id);
    void unregisterTexture(int64_t id);

private:
    CorvanePluginRegistrarRef registrar_;
    std::map<int64_t, std::unique_ptr<PictureCallback>> callbacks_;
};

// The plug-in's side of one registrar handle.
class PluginRegistrar {
public:
    // The registrar of a handle, created at the first call. It is destroyed,
    // with its plug-ins, when the application destroys the handle.
    static PluginRegistrar& forHandle(CorvanePluginRegistrarRef handle);

    ~PluginRegistrar();
    PluginRegistrar(const PluginRegistrar&) = delete;
    PluginRegistrar& operator=(const PluginRegistrar&) = delete;

    void addPlugin(std::unique_ptr<Plugin> plugin);
    BinaryMessenger& messenger() { return messenger_; }
    TextureRegistrar& textures() { return textures_; }
    CorvanePluginRegistrarRef handle() const { return handle_; }

private:
    explicit PluginRegistrar(CorvanePluginRegistrarRef handle);

    CorvanePluginRegistrarRef handle_;
    // Destroyed after the plug-ins, which still unregister their channels and textures.
    BinaryMessenger messenger_;
    TextureRegistrar textures_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
};

// Wakes the UI thread from any thread: post() makes onPump run there soon.
// Windows: a message-only window of the given class receiving kPumpMessage;
// elsewhere: the registrar's postToUiThread. Posts that arrive after the pump
// is gone do nothing.
class UiPump {
public:
    static constexpr unsigned kPumpMessage = 0x8000 + 0x47;  // WM_APP + 0x47

    UiPump(PluginRegistrar& registrar, const char* windowClass, std::function<void()> onPump);
    // UI thread.
    ~UiPump();
    UiPump(const UiPump&) = delete;
    UiPump& operator=(const UiPump&) = delete;

    // Any thread.
    void post();

    struct Platform;

private:
    std::unique_ptr<Platform> platform_;
};

}  // namespace corvane::toolkit
