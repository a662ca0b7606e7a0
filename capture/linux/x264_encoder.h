// H.264 encoding on x264's own API: unlike FFmpeg's wrapper it takes, per
// frame, which macroblocks are unchanged since the previous frame. x264 codes
// those as skipped without analysing them, and without looking at their
// pixels: the map must hold every change since the last encoded frame. It
// does so only in P frames that refer to the frame just before and only where
// the reference's quantiser is not coarser than the current one. The kept
// picture is x264's input picture itself, in its native NV12 layout.
// What a still frame costs beyond that is mostly x264's rate control's
// analysis of a half-size copy of every frame (about half of x264's
// instructions for a small change; only constant quantisers go without it):
// with the tuning's ownQuantisers x264 runs at constant quantisers, each
// frame's chosen by a QuantiserController, which also places the key frames.
// Capture thread only after open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture/linux/h264_encoder.h"
#include "capture/linux/quantiser_controller.h"
#include "capture/linux/x264_tuning.h"

struct x264_t;
struct x264_param_t;
struct x264_picture_t;

namespace corvane::linux_capture {

class X264Encoder final : public H264Encoder {
public:
    explicit X264Encoder(X264Tuning tuning = kX264Tuning);
    ~X264Encoder() override;
    X264Encoder(const X264Encoder&) = delete;
    X264Encoder& operator=(const X264Encoder&) = delete;

    // Returns "" or the error text.
    std::string open(const VideoFormat& format, int bitrate);

    PlanarPicture picture() override;
    bool encode(int64_t timeMs, const ChangedMacroblocks& changed,
                const EncoderOutputSink& sink) override;
    void setBitrate(int bitrate) override;
    void forceKeyframe() override { forceKey_ = true; }
    std::vector<uint8_t> sequenceHeader() const override { return sequenceHeader_; }
    void endStream() override;

private:
    struct EncoderDeleter {
        void operator()(x264_t* encoder) const;
    };
    struct PictureDeleter {
        void operator()(x264_picture_t* picture) const;
    };

    uint8_t* _unchangedMap(const ChangedMacroblocks& changed) const;

    X264Tuning tuning_;
    std::unique_ptr<x264_param_t> param_;
    // The picture is released after the encoder (declared before it).
    std::unique_ptr<x264_picture_t, PictureDeleter> picture_;
    std::unique_ptr<x264_t, EncoderDeleter> encoder_;
    std::vector<uint8_t> sequenceHeader_;
    bool forceKey_ = false;
    // With ownQuantisers only.
    std::unique_ptr<QuantiserController> quantisers_;
    int gopFrames_ = 0;
    int framesSinceKey_ = 0;
};

}  // namespace corvane::linux_capture
