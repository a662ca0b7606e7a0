// The Media Foundation H.264 encoder: a hardware transform where one exists
// (asynchronous, fed from DXGI surfaces), else a synchronous software one;
// low latency, peak-constrained VBR. Capture thread only after create.
#pragma once

#include <d3d11.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mftransform.h>
#include <strmif.h>
#include <wrl/client.h>

#include <cstdint>
#include <string>
#include <vector>

#include "capture/capture_pipeline.h"
#include "platform/media_foundation/mf_runtime_win.h"

namespace corvane::win_capture {

using Microsoft::WRL::ComPtr;

class MfEncoder {
public:
    MfEncoder() = default;
    ~MfEncoder();
    MfEncoder(const MfEncoder&) = delete;
    MfEncoder& operator=(const MfEncoder&) = delete;

    // Returns "" or the error text; name is set once an encoder was chosen.
    std::string create(ID3D11Device* device, int width, int height, int fps, int bitrate,
                       std::string& name);
    bool exists() const { return transform_ != nullptr; }
    // Feeds the NV12 texture; false when the frame was dropped.
    bool encode(ID3D11Texture2D* nv12, int64_t timeMs, double intervalMs,
                const EncoderOutputSink& sink);
    // Handles pending events without waiting (asynchronous encoders only).
    void serveEvents(const EncoderOutputSink& sink);
    bool hasCodecApi() const { return codecApi_ != nullptr; }
    void applyBitrate(int bitrate);
    void forceKeyframe();
    // SPS and PPS from the current output type; empty when it has none.
    std::vector<uint8_t> readSequenceHeader();
    // End of stream, drain, end of streaming; the drained output is not fetched.
    void endStream();

private:
    std::string _choose(std::string& name, bool& hardware);
    std::string _activate(IMFActivate* encoder, bool hardware, std::string& name);
    std::string _setTypes(int width, int height, int fps, int bitrate);
    void _configureCodec(int fps, int bitrate);
    void _drain(const EncoderOutputSink& sink, bool singlePass);

    MfRuntime runtime_;
    ComPtr<IMFDXGIDeviceManager> deviceManager_;
    ComPtr<IMFTransform> transform_;
    ComPtr<ICodecAPI> codecApi_;
    bool async_ = false;
    ComPtr<IMFMediaEventGenerator> events_;
    int pendingInputs_ = 0;
};

}  // namespace corvane::win_capture
