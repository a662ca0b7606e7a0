// The Linux pipeline: an X11 monitor through XCB, the pointer drawn on the
// CPU, BGRA → 4:2:0 with libyuv's SIMD kernels, H.264 through x264 or FFmpeg.
// The encoder's input picture is kept between frames: only the rectangles
// that changed on screen and those under the pointer (old and new place) are
// converted again, and the encoder learns which macroblocks they touched.
#pragma once

#include <memory>
#include <vector>

#include "capture/capture_pipeline.h"
#include "capture/linux/changed_macroblocks.h"
#include "capture/linux/h264_encoder.h"
#include "capture/linux/picture_rect.h"
#include "capture/linux/x11_screen.h"

namespace corvane::linux_capture {

class LinuxCapturePipeline final : public CapturePipeline {
public:
    LinuxCapturePipeline(int monitorIndex, DesktopHook hook,
                         SoftwareEncoder software = SoftwareEncoder::X264);
    ~LinuxCapturePipeline() override;

    std::string openScreen() override;
    std::string createConverter() override { return {}; }
    std::string createEncoder(int fps, int bitrate, std::string& encoderName) override;
    int width() const override { return screen_.width(); }
    int height() const override { return screen_.height(); }
    bool screenOpen() const override { return screen_.isOpen(); }
    bool reopenScreen() override;
    AcquireStatus acquireFrame(int timeoutMs, bool wantPointer, AcquiredFrame& info) override;
    bool readPointerShape(uint32_t size, RawPointerShape& shape) override;
    bool composeCursor(const CursorImage& image, const PointerClip& clip) override;
    bool convertFrame() override;
    void releaseFrame() override {}
    bool encodeFrame(int64_t timeMs, double intervalMs, const EncoderOutputSink& sink) override;
    void serveEncoderEvents(const EncoderOutputSink&) override {}
    bool hasCodecSettings() const override { return true; }
    void applyBitrate(int bitrate) override;
    // A key frame of the picture as it is now, also of a still screen.
    void forceKeyframe() override;
    std::vector<uint8_t> readSequenceHeader() override;
    void endStream() override;

private:
    bool _convert(const uint8_t* topLeft, int pitch, const PixelRect& rect,
                  const PlanarPicture& picture);

    int monitorIndex_;
    DesktopHook hook_;
    SoftwareEncoder software_;
    X11Screen screen_;
    std::unique_ptr<H264Encoder> encoder_;
    // What was converted into the encoder's picture since its last frame.
    ChangedMacroblocks changed_;

    // The pointer drawn over a copy of the picture under it; converted last.
    std::vector<uint8_t> pointerPatch_;
    PixelRect pointerRect_;  // chroma-aligned; empty when no pointer is drawn this frame
    PixelRect drawnPointer_;  // where the encoder's picture shows a pointer now
    bool fullConvertPending_ = true;  // the encoder's picture is not the screen's yet
};

}  // namespace corvane::linux_capture
