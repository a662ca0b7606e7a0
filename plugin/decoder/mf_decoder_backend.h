// Windows decoding: a Media Foundation H.264 decoder; each NV12 picture is
// converted on the GPU by the Direct3D 11 video processor into a shareable
// BGRA texture that the UI opens by its DXGI shared handle.
#pragma once

#include <d3d11.h>
#include <mfapi.h>
#include <mftransform.h>
#include <wrl/client.h>

#include "platform/d3d/d3d_video_processor_win.h"
#include "platform/media_foundation/mf_runtime_win.h"
#include "plugin/decoder/decoder_backend.h"

namespace corvane {

using Microsoft::WRL::ComPtr;

class MfDecoderBackend final : public DecoderBackend {
public:
    MfDecoderBackend() = default;
    ~MfDecoderBackend() override;

    std::string create(int width, int height) override;
    void flush() override;
    FeedResult feed(std::span<const uint8_t> bytes) override;
    int drainOutput(int64_t& lastStatus) override;
    int width() const override { return width_; }
    int height() const override { return height_; }
    DisplaySurface surface() const override;

private:
    bool _negotiateOutput(bool force);
    bool _ensureOutputObjects(int width, int height);
    bool _convert(ID3D11Texture2D* texture, UINT subresource);
    bool _convertSample(IMFSample* sample);

    MfRuntime runtime_;
    // Released in reverse order of this list.
    ComPtr<ID3D11Device> device_;
    ComPtr<ID3D11DeviceContext> context_;
    ComPtr<IMFDXGIDeviceManager> deviceManager_;
    ComPtr<IMFTransform> decoder_;
    bool outputTypeSet_ = false;
    int requestedWidth_ = 0;
    int requestedHeight_ = 0;
    LONGLONG sampleTime_ = 0;
    ComPtr<ID3D11Texture2D> shared_;
    HANDLE sharedHandle_ = nullptr;
    D3dVideoProcessor processor_;
    ComPtr<ID3D11Texture2D> nv12_;
    int outputWidth_ = 0;  // size the output objects were made for
    int outputHeight_ = 0;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace corvane
