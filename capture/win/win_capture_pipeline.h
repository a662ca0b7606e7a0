// The Windows pipeline: DXGI desktop duplication, the Direct3D 11 video
// processor and a Media Foundation H.264 encoder, all on one device, the
// whole picture path on the GPU.
#pragma once

#include "capture/capture_pipeline.h"
#include "capture/win/d3d_video_converter.h"
#include "capture/win/dxgi_screen.h"
#include "capture/win/mf_encoder.h"

namespace corvane::win_capture {

class WinCapturePipeline final : public CapturePipeline {
public:
    WinCapturePipeline(int monitorIndex, DesktopHook hook);

    std::string openScreen() override { return screen_.open(monitorIndex_, hook_); }
    std::string createConverter() override;
    std::string createEncoder(int fps, int bitrate, std::string& encoderName) override;
    int width() const override { return screen_.width(); }
    int height() const override { return screen_.height(); }
    void beginCaptureThread() override;
    void endCaptureThread() override;
    bool screenOpen() const override { return screen_.isOpen(); }
    bool reopenScreen() override { return screen_.reopen(monitorIndex_, hook_); }
    AcquireStatus acquireFrame(int timeoutMs, bool wantPointer, AcquiredFrame& info) override;
    bool readPointerShape(uint32_t size, RawPointerShape& shape) override;
    bool composeCursor(const CursorImage& image, const PointerClip& clip) override;
    bool convertFrame() override;
    void releaseFrame() override;
    bool encodeFrame(int64_t timeMs, double intervalMs, const EncoderOutputSink& sink) override;
    void serveEncoderEvents(const EncoderOutputSink& sink) override { encoder_.serveEvents(sink); }
    bool hasCodecSettings() const override { return encoder_.hasCodecApi(); }
    void applyBitrate(int bitrate) override { encoder_.applyBitrate(bitrate); }
    void forceKeyframe() override { encoder_.forceKeyframe(); }
    std::vector<uint8_t> readSequenceHeader() override;
    void endStream() override { encoder_.endStream(); }

private:
    int monitorIndex_;
    DesktopHook hook_;
    // Destroyed in reverse: encoder, converter, then the device with the duplication.
    DxgiScreen screen_;
    D3dVideoConverter converter_;
    MfEncoder encoder_;
    ID3D11Texture2D* picture_ = nullptr;  // the frame or its composed copy
    bool comInitialised_ = false;
    std::vector<uint8_t> sequenceHeader_;
};

}  // namespace corvane::win_capture
