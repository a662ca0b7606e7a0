// Linux decoding: FFmpeg's H.264 decoder (VA-API when the machine has it,
// else slice-threaded software decoding without frame delay), each picture
// converted into a BGRA buffer the UI draws.
#pragma once

#include <vector>

#include "plugin/decoder/decoder_backend.h"

struct AVBufferRef;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace corvane {

class FfmpegDecoderBackend final : public DecoderBackend {
public:
    FfmpegDecoderBackend() = default;
    ~FfmpegDecoderBackend() override;

    std::string create(int width, int height) override;
    void flush() override;
    FeedResult feed(std::span<const uint8_t> bytes) override;
    int drainOutput(int64_t& lastStatus) override;
    int width() const override { return width_; }
    int height() const override { return height_; }
    DisplaySurface surface() const override;

private:
    bool _convert(const AVFrame* frame);

    AVBufferRef* hwDevice_ = nullptr;
    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVFrame* swFrame_ = nullptr;
    SwsContext* scaler_ = nullptr;  // formats libyuv has no kernel for
    int width_ = 0;
    int height_ = 0;
    std::vector<uint8_t> picture_;  // BGRA, width_ × height_
};

}  // namespace corvane
