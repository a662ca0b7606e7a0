/*
 * Connects the method channel and the packet event channel to capture, decoding and the service
 * client. Method calls go through _dispatch, which looks the method name up in a static table and
 * calls the matching member with the call's arguments and result. Captured frames travel from the
 * capture callback into handOver_, which posts the pump. The pump later calls _sendPending, which
 * drains handOver_ and sends each frame through the current sink. That sink is shared between the
 * stream handlers and _sendPending, and sinkMutex_ guards every read or write of it.
 */
#include "plugin/video/video_plugin.h"

#include <map>

#include "capture/capture_settings.h"
#include "plugin/video/method_args.h"

namespace corvane {

using toolkit::EncodableList;
using toolkit::EncodableMap;
using toolkit::EncodableValue;
using toolkit::MethodResult;

namespace {

// Both sizes are sent as 32-bit integers under "width" and "height", so 1920 by 1080 becomes
// {width: 1920, height: 1080}.
EncodableMap sizeMap(int width, int height) {
    return EncodableMap{{"width", EncodableValue(int32_t(width))}, {"height", EncodableValue(int32_t(height))}};
}

}  // namespace

// Initializers run in member declaration order. So pump_ exists before handOver_, whose callback
// posts it, and service_ and engine_ exist before they are handed to capture_.
CorvaneVideoPlugin::CorvaneVideoPlugin(toolkit::PluginRegistrar& registrar)
    : methods_(registrar.messenger(), kMethodChannel),
      packets_(registrar.messenger(), kPacketChannel),
      pump_(std::make_unique<toolkit::UiPump>(registrar, kPumpWindowClass, [this] { _sendPending(); })),
      handOver_([this] { pump_->post(); }),
      capture_(service_, engine_,
               [this](std::vector<uint8_t> data, bool key) { handOver_.push(std::move(data), key); }),
      decoder_(registrar.textures()) {
    // Every incoming call goes to _dispatch, which takes ownership of the result object.
    methods_.setMethodCallHandler(
        [this](const toolkit::MethodCall& call, MethodResult result) { _dispatch(call, std::move(result)); });
    // Listening replaces any earlier sink with the new one, and cancelling drops it. After a
    // cancel, frames are still taken but no longer sent.
    packets_.setStreamHandler({
        [this](const EncodableValue&, std::unique_ptr<toolkit::EventSink> sink) {
            std::lock_guard lock(sinkMutex_);
            sink_ = std::move(sink);
        },
        [this](const EncodableValue&) {
            std::lock_guard lock(sinkMutex_);
            sink_.reset();
        },
    });
}

CorvaneVideoPlugin::~CorvaneVideoPlugin() {
    // The producers first: after this no thread hands over frames or posts.
    capture_.stop();
    // The service client is closed only after capture has stopped.
    service_.close();
    decoder_.destroy();
    // The pump is reset only after capture has stopped, because the callback of handOver_ calls
    // pump_->post(). The remaining members then release in reverse declaration order.
    pump_.reset();
}

// Runs when the pump fires. It takes every frame handed over since the last run and sends each one
// as a map holding the "data" bytes and the "key" flag.
void CorvaneVideoPlugin::_sendPending() {
    const std::vector<PendingFrame> frames = handOver_.takeAll();
    // Sent through a copy: a listener reacting to an event may listen or
    // cancel (and so replace the sink) while these are sent.
    std::shared_ptr<toolkit::EventSink> sink;
    {
        std::lock_guard lock(sinkMutex_);
        sink = sink_;
    }
    // With no listener, the frames already taken out of handOver_ are dropped, not kept for later.
    if (!sink) {
        return;
    }
    for (const PendingFrame& frame : frames) {
        sink->success(EncodableMap{{"data", EncodableValue(frame.data)}, {"key", EncodableValue(frame.key)}});
    }
}

// The table is built once, on the first call. A name that is not in it yields nullptr, which
// _dispatch answers with notImplemented.
CorvaneVideoPlugin::Method CorvaneVideoPlugin::_methodFor(const std::string& name) {
    static const std::map<std::string, Method> methods = {
        {"available", &CorvaneVideoPlugin::_available},
        {"hostViaService", &CorvaneVideoPlugin::_hostViaService},
        {"input.available", &CorvaneVideoPlugin::_inputAvailable},
        {"input.send", &CorvaneVideoPlugin::_inputSend},
        {"canCapture", &CorvaneVideoPlugin::_available},
        {"canDecode", &CorvaneVideoPlugin::_available},
        {"encoderName", &CorvaneVideoPlugin::_encoderName},
        {"capture.start", &CorvaneVideoPlugin::_captureStart},
        {"capture.stop", &CorvaneVideoPlugin::_captureStop},
        {"capture.bitrate", &CorvaneVideoPlugin::_captureBitrate},
        {"capture.fps", &CorvaneVideoPlugin::_captureFps},
        {"capture.cursor", &CorvaneVideoPlugin::_captureCursor},
        {"capture.keyframe", &CorvaneVideoPlugin::_captureKeyframe},
        {"decoder.create", &CorvaneVideoPlugin::_decoderCreate},
        {"decoder.submit", &CorvaneVideoPlugin::_decoderSubmit},
        {"decoder.destroy", &CorvaneVideoPlugin::_decoderDestroy},
        {"decoder.size", &CorvaneVideoPlugin::_decoderSize},
        {"monitors", &CorvaneVideoPlugin::_monitors},
        {"stats", &CorvaneVideoPlugin::_stats},
    };
    const auto found = methods.find(name);
    return found == methods.end() ? nullptr : found->second;
}

void CorvaneVideoPlugin::_dispatch(const toolkit::MethodCall& call, MethodResult result) {
    const Method method = _methodFor(call.method);
    if (method == nullptr) {
        result.notImplemented();
        return;
    }
    (this->*method)(call.arguments, result);
}

// "available", "canCapture" and "canDecode" answer true whatever this machine has.
void CorvaneVideoPlugin::_available(const EncodableValue&, MethodResult& result) { result.success(true); }

void CorvaneVideoPlugin::_hostViaService(const EncodableValue&, MethodResult& result) {
    result.success(capture_.hostViaService());
}

void CorvaneVideoPlugin::_inputAvailable(const EncodableValue&, MethodResult& result) {
    // Answers whether connecting to the service succeeded. input.send only forwards events once
    // this connection is up.
    result.success(service_.connect());
}

void CorvaneVideoPlugin::_inputSend(const EncodableValue& arguments, MethodResult& result) {
    // Without a connection, nothing is sent and the answer is false. A missing "ev" argument is
    // sent as an empty string.
    if (!service_.connected()) {
        result.success(false);
        return;
    }
    service_.sendInput(textArg(arguments, "ev"));
    result.success(true);
}

void CorvaneVideoPlugin::_encoderName(const EncodableValue&, MethodResult& result) {
    result.success(capture_.encoderName());
}

void CorvaneVideoPlugin::_captureStart(const EncodableValue& arguments, MethodResult& result) {
    // Missing or mistyped arguments take their defaults: kDefaultFps, kDefaultBitrate, monitor 0
    // and no cursor.
    const CaptureStartResult started =
        capture_.start(intArg(arguments, "fps", kDefaultFps), intArg(arguments, "bitrate", kDefaultBitrate),
                       intArg(arguments, "monitor", 0), boolArg(arguments, "cursor", false));
    // On failure, the engine's error text is appended to the message. On success, the reply is the
    // captured width and height.
    if (!started.ok) {
        result.error("capture", "Не удалось запустить захват: " + started.error);
        return;
    }
    result.success(sizeMap(started.width, started.height));
}

void CorvaneVideoPlugin::_captureStop(const EncodableValue&, MethodResult& result) {
    capture_.stop();
    result.success();
}

void CorvaneVideoPlugin::_captureBitrate(const EncodableValue& arguments, MethodResult& result) {
    // A missing or mistyped bitrate sets the bitrate to kDefaultBitrate; it does not leave the
    // current value unchanged.
    capture_.setBitrate(intArg(arguments, "bitrate", kDefaultBitrate));
    result.success();
}

void CorvaneVideoPlugin::_captureFps(const EncodableValue& arguments, MethodResult& result) {
    // As with the bitrate, a missing fps sets kDefaultFps.
    capture_.setFps(intArg(arguments, "fps", kDefaultFps));
    result.success();
}

void CorvaneVideoPlugin::_captureCursor(const EncodableValue& arguments, MethodResult& result) {
    // A missing "on" turns the cursor off.
    capture_.setCursor(boolArg(arguments, "on", false));
    result.success();
}

void CorvaneVideoPlugin::_captureKeyframe(const EncodableValue&, MethodResult& result) {
    capture_.requestKeyframe();
    result.success();
}

void CorvaneVideoPlugin::_decoderCreate(const EncodableValue& arguments, MethodResult& result) {
    // A missing width or height reaches create as 0. An empty result becomes a "decoder" error;
    // otherwise the new id is returned.
    const auto id = decoder_.create(intArg(arguments, "width", 0), intArg(arguments, "height", 0));
    if (!id) {
        result.error("decoder", "Не удалось создать декодер");
        return;
    }
    result.success(*id);
}

void CorvaneVideoPlugin::_decoderSubmit(const EncodableValue& arguments, MethodResult& result) {
    const toolkit::EncodableBytes* data = bytesArg(arguments, "data");
    // When "data" is missing or is not a byte array, the answer is false and the && skips submit,
    // so the decoder is never called.
    result.success(data != nullptr && decoder_.submit(*data, boolArg(arguments, "key", false)));
}

void CorvaneVideoPlugin::_decoderDestroy(const EncodableValue&, MethodResult& result) {
    // Arguments are ignored; the single decoder is destroyed.
    decoder_.destroy();
    result.success();
}

void CorvaneVideoPlugin::_decoderSize(const EncodableValue&, MethodResult& result) {
    const auto [width, height] = decoder_.size();
    result.success(sizeMap(width, height));
}

void CorvaneVideoPlugin::_monitors(const EncodableValue&, MethodResult& result) {
    EncodableList labels;
    // Each monitor label becomes one string in the list, in the order enumerateMonitors returns
    // them.
    for (const std::string& label : CaptureEngine::enumerateMonitors()) {
        labels.emplace_back(label);
    }
    result.success(labels);
}

void CorvaneVideoPlugin::_stats(const EncodableValue&, MethodResult& result) {
    // Capture and decoder statistics are merged into one flat map together with the encoder name.
    const CaptureStats capture = capture_.stats();
    const VideoDecoderStats decoding = decoder_.stats();
    result.success(EncodableMap{
        {"captureFps", capture.captureFps},
        {"encodeFps", capture.encodeFps},
        {"captureMs", capture.captureMs},
        {"encodeMs", capture.encodeMs},
        {"encoder", capture_.encoderName()},
        {"decodeMs", decoding.decodeMs},
        {"decodedFrames", decoding.decodedFrames},
        {"submitted", decoding.submitted},
        {"rejected", decoding.rejected},
        {"lastStatus", decoding.lastStatus},
    });
}

}  // namespace corvane
