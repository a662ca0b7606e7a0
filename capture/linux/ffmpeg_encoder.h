// H.264 encoding through FFmpeg: hardware encoders first (VA-API, NVENC,
// QSV), then software (libx264, libopenh264), all with the same
// low-latency, peak-constrained rate control. Capture thread only after open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture/capture_pipeline.h"

struct AVBufferRef;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace corvane::linux_capture {

enum class InputLayout { I420, NV12 };

// libx264's settings on top of zero-latency tuning (no look-ahead, no
// B-frames) and the rate control, which stay fixed.
struct X264Tuning {
    const char* preset;
    const char* params;  // x264-params, "" for none
    int threads;         // 0: x264's own choice
    // Slices encoded in parallel keep one frame's latency; frame threads
    // pipeline whole frames and add a frame interval per extra thread.
    bool slicedThreads;
};

// Chosen with the capture bench's settings table (corvane_capture_bench
// encoders) and instruction counts of the same frames: CABAC gives about half
// a dB more at the same rate for about a sixth more encoder work per frame;
// with 8×8 transforms (1 % more) the stream is High profile as asked; the
// faster presets' adaptive quantisation and deblocking cost half again as
// much and lose PSNR on screen content; x264's own slice count keeps the
// latency of one frame low on any number of cores, where frame threads add a
// frame interval each.
inline constexpr X264Tuning kX264Tuning{"ultrafast", "cabac=1:8x8dct=1", 0, true};

class FfmpegEncoder {
public:
    // One encoder to try, in the order of preference.
    struct Candidate;

    explicit FfmpegEncoder(X264Tuning x264 = kX264Tuning);
    ~FfmpegEncoder();
    FfmpegEncoder(const FfmpegEncoder&) = delete;
    FfmpegEncoder& operator=(const FfmpegEncoder&) = delete;

    // Opens the first encoder that works; an encoder that failed once in this
    // process is not tried again. Returns "" or the error text.
    std::string open(int width, int height, int fps, int bitrate, std::string& name);
    // The picture to fill before encode(); its layout is inputLayout().
    AVFrame* input() const { return input_; }
    InputLayout inputLayout() const { return layout_; }
    // Encodes input() with the time stamp in ms; every packet goes to sink.
    bool encode(int64_t timeMs, const EncoderOutputSink& sink);
    void setBitrate(int bitrate);
    void forceKeyframe() { forceKey_ = true; }
    // SPS and PPS from the encoder's global header, or empty.
    std::vector<uint8_t> sequenceHeader() const;
    // Flushes the encoder; the drained packets are discarded.
    void endStream();

private:
    std::string _tryOpen(const Candidate& candidate, int bitrate);
    void _configureRate(int bitrate);
    bool _reopen(int bitrate);
    void _release();

    X264Tuning x264_;
    const Candidate* candidate_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int fps_ = 0;
    AVCodecContext* context_ = nullptr;
    AVBufferRef* hwDevice_ = nullptr;
    AVFrame* input_ = nullptr;
    AVFrame* hwFrame_ = nullptr;
    AVPacket* packet_ = nullptr;
    InputLayout layout_ = InputLayout::I420;
    bool forceKey_ = false;
};

}  // namespace corvane::linux_capture
