/*
 * Decodes H.264 access units with FFmpeg into a single BGRA buffer that the UI reads through
 * surface(). create opens the decoder, using a VA-API device when one can be created and
 * slice-threaded software decoding otherwise. feed copies each unit into a padded packet and sends
 * it. drainOutput receives every ready frame, copies hardware frames into system memory and
 * converts each into picture_, so only the most recent picture remains. The buffer is reallocated
 * whenever the frame size changes.
 */
#include "plugin/decoder/ffmpeg_decoder_backend.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}
#include <libyuv/convert_argb.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace corvane {
namespace {

// get_format callback: picks VA-API surfaces when FFmpeg offers them, otherwise the first format
// in FFmpeg's list.
AVPixelFormat pickVaapi(AVCodecContext*, const AVPixelFormat* formats) {
    for (const AVPixelFormat* f = formats; *f != AV_PIX_FMT_NONE; ++f) {
        if (*f == AV_PIX_FMT_VAAPI) {
            return *f;
        }
    }
    return formats[0];
}

}  // namespace

// Each free call accepts null, so this also runs cleanly after a create that failed halfway. The
// codec context drops its own device reference before hwDevice_ drops the first one.
FfmpegDecoderBackend::~FfmpegDecoderBackend() {
    sws_freeContext(scaler_);
    av_frame_free(&swFrame_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&context_);
    av_buffer_unref(&hwDevice_);
}

std::string FfmpegDecoderBackend::create(int width, int height) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec) {
        return "H.264-декодер не найден";
    }
    context_ = avcodec_alloc_context3(codec);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    swFrame_ = av_frame_alloc();
    if (!context_ || !packet_ || !frame_ || !swFrame_) {
        return "avcodec_alloc_context3 (декодер)";
    }
    if (width > 0 && height > 0) {
        context_->coded_width = width;
        context_->coded_height = height;
    }
    if (av_hwdevice_ctx_create(&hwDevice_, AV_HWDEVICE_TYPE_VAAPI, nullptr, nullptr, 0) == 0) {
        // The context takes its own reference to the device; hwDevice_ keeps the original until
        // the destructor.
        context_->hw_device_ctx = av_buffer_ref(hwDevice_);
        context_->get_format = pickVaapi;
    } else {
        // Slices, not frames, in parallel: frame threading holds pictures back.
        context_->thread_type = FF_THREAD_SLICE;
        // Example: 16 hardware threads give 8 decoding threads, and a reported 0 (unknown) gives
        // 1.
        context_->thread_count =
            static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    }
    context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // A broken access unit is refused and counted instead of being concealed.
    context_->err_recognition = AV_EF_EXPLODE;
    if (avcodec_open2(context_, codec, nullptr) < 0) {
        return "avcodec_open2 (декодер)";
    }
    return {};
}

void FfmpegDecoderBackend::flush() {
    avcodec_flush_buffers(context_);
}

// EAGAIN maps to NotAccepting, meaning output must be drained before more input is taken. The
// packet is unreferenced in every case, so a refused unit is not kept here.
FeedResult FfmpegDecoderBackend::feed(std::span<const uint8_t> bytes) {
    // A copy with the zeroed padding the parser reads past the end.
    if (av_new_packet(packet_, static_cast<int>(bytes.size())) < 0) {
        return {FeedStatus::Rejected, AVERROR(ENOMEM)};
    }
    std::memcpy(packet_->data, bytes.data(), bytes.size());
    const int result = avcodec_send_packet(context_, packet_);
    av_packet_unref(packet_);
    if (result == AVERROR(EAGAIN)) {
        return {FeedStatus::NotAccepting, result};
    }
    if (result < 0) {
        return {FeedStatus::Rejected, result};
    }
    return {FeedStatus::Accepted, 0};
}

// Loops until avcodec_receive_frame fails. EAGAIN (more input needed) and AVERROR_EOF end a normal
// drain and are what lastStatus then holds. A hardware frame that cannot be transferred is skipped
// and not counted. Each picture overwrites picture_, so the count may exceed one while only the
// last is shown.
int FfmpegDecoderBackend::drainOutput(int64_t& lastStatus) {
    int converted = 0;
    for (;;) {
        const int result = avcodec_receive_frame(context_, frame_);
        lastStatus = result;
        if (result < 0) {
            break;
        }
        const AVFrame* picture = frame_;
        if (frame_->format == AV_PIX_FMT_VAAPI) {
            av_frame_unref(swFrame_);
            if (av_hwframe_transfer_data(swFrame_, frame_, 0) < 0) {
                av_frame_unref(frame_);
                continue;
            }
            picture = swFrame_;
        }
        if (_convert(picture)) {
            ++converted;
        }
        av_frame_unref(frame_);
    }
    return converted;
}

// Uses a libyuv kernel for the three common 4:2:0 formats and swscale for all others, always at
// the same size. Rows are written width_ × 4 bytes apart. Example: 1920×1080 gives a stride of
// 7680 and an 8,294,400-byte buffer.
bool FfmpegDecoderBackend::_convert(const AVFrame* frame) {
    if (frame->width <= 0 || frame->height <= 0) {
        return false;
    }
    // A new size (the stream changed): the picture is rebuilt for it.
    if (frame->width != width_ || frame->height != height_) {
        width_ = frame->width;
        height_ = frame->height;
        // The width is widened to size_t before multiplying, so the byte count is computed outside
        // int.
        picture_.assign(static_cast<size_t>(width_) * height_ * 4, 0);
    }
    uint8_t* out = picture_.data();
    const int stride = width_ * 4;
    // libyuv's "ARGB" is B, G, R, A in memory.
    switch (frame->format) {
        case AV_PIX_FMT_YUV420P:
            return libyuv::I420ToARGB(frame->data[0], frame->linesize[0], frame->data[1],
                                      frame->linesize[1], frame->data[2], frame->linesize[2], out,
                                      stride, width_, height_) == 0;
        case AV_PIX_FMT_YUVJ420P:
            // YUVJ420P is full-range 4:2:0, which libyuv's J420 kernel expects; I420 is for
            // limited range.
            return libyuv::J420ToARGB(frame->data[0], frame->linesize[0], frame->data[1],
                                      frame->linesize[1], frame->data[2], frame->linesize[2], out,
                                      stride, width_, height_) == 0;
        case AV_PIX_FMT_NV12:
            return libyuv::NV12ToARGB(frame->data[0], frame->linesize[0], frame->data[1],
                                      frame->linesize[1], out, stride, width_, height_) == 0;
        default:
            break;
    }
    // The cached context is reused while the format and size stay the same, and rebuilt when
    // either changes. Source and target size are equal, so SWS_POINT only sets the conversion and
    // does no real scaling.
    scaler_ = sws_getCachedContext(scaler_, width_, height_,
                                   static_cast<AVPixelFormat>(frame->format), width_, height_,
                                   AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
    if (!scaler_) {
        return false;
    }
    uint8_t* planes[1] = {out};
    const int strides[1] = {stride};
    // Counts as converted only when all height_ rows were written.
    return sws_scale(scaler_, frame->data, frame->linesize, 0, height_, planes, strides) == height_;
}

// The pointer refers to picture_ and may move when a new frame size reallocates it. The stride is
// width × 4 with no row padding.
DisplaySurface FfmpegDecoderBackend::surface() const {
    if (picture_.empty()) {
        return {};
    }
    return {const_cast<uint8_t*>(picture_.data()), width_, height_, width_ * 4};
}

std::unique_ptr<DecoderBackend> makePlatformDecoderBackend() {
    return std::make_unique<FfmpegDecoderBackend>();
}

}  // namespace corvane
