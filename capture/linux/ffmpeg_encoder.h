// H.264 encoding through FFmpeg: the hardware encoders (VA-API, NVENC, QSV)
// or the software ones (libx264, libopenh264), all with the same low-latency,
// peak-constrained rate control. Capture thread only after open.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture/linux/h264_encoder.h"
#include "capture/linux/x264_tuning.h"

struct AVBufferRef;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace corvane::linux_capture {

class FfmpegEncoder final : public H264Encoder {
public:
    // One encoder to try, in the order of preference.
    struct Candidate;
    enum class Kind { Hardware, Software };

    explicit FfmpegEncoder(Kind kind, X264Tuning x264 = kX264Tuning);
    ~FfmpegEncoder() override;
    FfmpegEncoder(const FfmpegEncoder&) = delete;
    FfmpegEncoder& operator=(const FfmpegEncoder&) = delete;

    // Opens the first encoder of its kind that works; an encoder that failed
    // once in this process is not tried again. Returns "" or the error text.
    std::string open(const VideoFormat& format, int bitrate, std::string& name);

    PlanarPicture picture() override;
    // FFmpeg's encoders take no hints about unchanged parts.
    bool encode(int64_t timeMs, const ChangedMacroblocks& changed,
                const EncoderOutputSink& sink) override;
    void setBitrate(int bitrate) override;
    void forceKeyframe() override { forceKey_ = true; }
    // From the encoder's global header.
    std::vector<uint8_t> sequenceHeader() const override;
    void endStream() override;

private:
    std::string _tryOpen(const Candidate& candidate, int bitrate);
    void _configureRate(int bitrate);
    bool _reopen(int bitrate);
    void _release();

    Kind kind_;
    X264Tuning x264_;
    const Candidate* candidate_ = nullptr;
    VideoFormat format_;
    AVCodecContext* context_ = nullptr;
    AVBufferRef* hwDevice_ = nullptr;
    AVFrame* input_ = nullptr;
    AVFrame* hwFrame_ = nullptr;
    AVPacket* packet_ = nullptr;
    InputLayout layout_ = InputLayout::I420;
    bool forceKey_ = false;
};

}  // namespace corvane::linux_capture
