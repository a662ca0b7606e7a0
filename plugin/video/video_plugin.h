// CorvaneVideoPlugin: the method channel "corvane/video" (capture, decoding,
// input forwarding) and the event channel "corvane/video/packets" (the
// captured frames). One per registrar, created at registration and destroyed
// with the registrar; every method runs on the UI thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "capture/capture_engine.h"
#include "plugin/host_client/host_pipe_client.h"
#include "plugin/video/capture_control.h"
#include "plugin/video/decoder_texture.h"
#include "plugin/video/frame_hand_over.h"
#include "plugin/video/media_foundation.h"
#include "toolkit/corvane_plugin.h"

namespace corvane {

class CorvaneVideoPlugin final : public toolkit::Plugin {
public:
    static constexpr const char* kMethodChannel = "corvane/video";
    static constexpr const char* kPacketChannel = "corvane/video/packets";
    static constexpr const char* kPumpWindowClass = "CorvaneVideoPump";

    explicit CorvaneVideoPlugin(toolkit::PluginRegistrar& registrar);
    // Stops the capture, closes the service client, destroys the decoder and
    // its texture, then the pump.
    ~CorvaneVideoPlugin() override;

private:
    using Method = void (CorvaneVideoPlugin::*)(const toolkit::EncodableValue& arguments,
                                                toolkit::MethodResult& result);
    static Method _methodFor(const std::string& name);

    void _dispatch(const toolkit::MethodCall& call, toolkit::MethodResult result);
    void _sendPending();

    void _available(const toolkit::EncodableValue&, toolkit::MethodResult& result);
    void _hostViaService(const toolkit::EncodableValue&, toolkit::MethodResult& result);
    void _inputAvailable(const toolkit::EncodableValue&, toolkit::MethodResult& result);
    void _inputSend(const toolkit::EncodableValue& arguments, toolkit::MethodResult& result);
    void _encoderName(const toolkit::EncodableValue&, toolkit::MethodResult& result);
    void _captureStart(const toolkit::EncodableValue& arguments, toolkit::MethodResult& result);
    void _captureStop(const toolkit::EncodableValue&, toolkit::MethodResult& result);
    void _captureBitrate(const toolkit::EncodableValue& arguments, toolkit::MethodResult& result);
    void _captureFps(const toolkit::EncodableValue& arguments, toolkit::MethodResult& result);
    void _captureCursor(const toolkit::EncodableValue& arguments, toolkit::MethodResult& result);
    void _captureKeyframe(const toolkit::EncodableValue&, toolkit::MethodResult& result);
    void _decoderCreate(const toolkit::EncodableValue& arguments, toolkit::MethodResult& result);
    void _decoderSubmit(const toolkit::EncodableValue& arguments, toolkit::MethodResult& result);
    void _decoderDestroy(const toolkit::EncodableValue&, toolkit::MethodResult& result);
    void _decoderSize(const toolkit::EncodableValue&, toolkit::MethodResult& result);
    void _monitors(const toolkit::EncodableValue&, toolkit::MethodResult& result);
    void _stats(const toolkit::EncodableValue&, toolkit::MethodResult& result);

    // Released in reverse order; the destructor stops and closes first.
    MediaFoundationSession mediaFoundation_;
    toolkit::MethodChannel methods_;
    toolkit::EventChannel packets_;
    std::mutex sinkMutex_;
    std::shared_ptr<toolkit::EventSink> sink_;
    std::unique_ptr<toolkit::UiPump> pump_;
    FrameHandOver handOver_;
    HostPipeClient service_;
    CaptureEngine engine_;
    CaptureControl capture_;
    DecoderTexture decoder_;
};

}  // namespace corvane
