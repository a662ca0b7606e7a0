/*
 * Opens the first usable H.264 encoder of the requested kind from a fixed preference list,
 * skipping codecs that failed before. It owns the FFmpeg context, a system-memory input frame, an
 * optional VAAPI upload surface and a packet. Per frame, the caller fills the planes that
 * picture() returns and then calls encode, which sends the frame and passes every ready packet to
 * the sink. The input frame is rewritten in place from frame to frame, which is why reopening for
 * a new bitrate copies its contents over.
 */
#include "capture/linux/ffmpeg_encoder.h"

#include "capture/capture_settings.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <mutex>
#include <utility>

namespace corvane::linux_capture {

struct FfmpegEncoder::Candidate {
    const char* codec;
    bool hardware;
    AVHWDeviceType device;  // AV_HWDEVICE_TYPE_NONE: takes system-memory frames
    InputLayout layout;
    // Only libx264 sets this; the others are reopened by setBitrate.
    bool liveBitrate;  // takes a new bitrate between frames without re-opening
};

namespace {

// Order is preference. open skips entries of the other kind, so a hardware encoder is only tried
// for Kind::Hardware.
const FfmpegEncoder::Candidate kCandidates[] = {
    {"h264_vaapi", true, AV_HWDEVICE_TYPE_VAAPI, InputLayout::NV12, false},
    {"h264_nvenc", true, AV_HWDEVICE_TYPE_NONE, InputLayout::NV12, false},
    {"h264_qsv", true, AV_HWDEVICE_TYPE_NONE, InputLayout::NV12, false},
    {"libx264", false, AV_HWDEVICE_TYPE_NONE, InputLayout::I420, true},
    {"libopenh264", false, AV_HWDEVICE_TYPE_NONE, InputLayout::I420, false},
};

// FFmpeg and x264 write their own chatter to stderr at every open; only
// errors belong next to the service log and test output.
void quietLibraryLog() {
    static std::once_flag once;
    // call_once sets the level exactly once, even when encoders open on several threads.
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

AVPixelFormat swFormat(InputLayout layout) {
    // NV12 holds luma plus one interleaved chroma plane; YUV420P has three separate planes.
    return layout == InputLayout::NV12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P;
}

}  // namespace

FfmpegEncoder::FfmpegEncoder(Kind kind, X264Tuning x264) : kind_(kind), x264_(x264) {}

FfmpegEncoder::~FfmpegEncoder() {
    _release();
}

void FfmpegEncoder::_release() {
    // These FFmpeg calls accept null and set the pointer to null, so _release can run both from
    // _tryOpen and from the destructor.
    av_packet_free(&packet_);
    av_frame_free(&hwFrame_);
    av_frame_free(&input_);
    avcodec_free_context(&context_);
    av_buffer_unref(&hwDevice_);
}

std::string FfmpegEncoder::open(const VideoFormat& format, int bitrate, std::string& name) {
    quietLibraryLog();
    // Stored before the loop, because _tryOpen reads format_.
    format_ = format;
    for (const Candidate& candidate : kCandidates) {
        if (candidate.hardware != (kind_ == Kind::Hardware) ||
            encoderFailedBefore(candidate.codec) || !avcodec_find_encoder_by_name(candidate.codec)) {
            continue;
        }
        // On success, candidate_ points into the static table, so it stays valid. A failed codec
        // is recorded, so later opens skip it.
        if (_tryOpen(candidate, bitrate).empty()) {
            candidate_ = &candidate;
            name = encoderLabel(candidate.codec, candidate.hardware);
            return {};
        }
        rememberEncoderFailure(candidate.codec);
    }
    return "H.264-кодировщик не найден";
}

void FfmpegEncoder::_configureRate(int bitrate) {
    const RateLimits rate = rateLimits(bitrate);
    context_->bit_rate = rate.mean;
    context_->rc_max_rate = rate.peak;
    context_->rc_buffer_size = rate.buffer;
}

std::string FfmpegEncoder::_tryOpen(const Candidate& candidate, int bitrate) {
    _release();
    const AVCodec* codec = avcodec_find_encoder_by_name(candidate.codec);
    context_ = avcodec_alloc_context3(codec);
    if (!context_) {
        return "avcodec_alloc_context3";
    }
    context_->width = format_.width;
    context_->height = format_.height;
    // A millisecond time base makes pts the engine clock's ms. At 30 fps the GOP is 4 × 30 = 120
    // frames. With no B-frames, frames are not reordered.
    context_->time_base = AVRational{1, 1000};
    context_->framerate = AVRational{format_.fps, 1};
    context_->sample_aspect_ratio = AVRational{1, 1};
    context_->gop_size = kGopSeconds * format_.fps;
    context_->max_b_frames = 0;
    context_->profile = FF_PROFILE_H264_HIGH;
    context_->pix_fmt = swFormat(candidate.layout);
    // The sequence header comes out separately and is put in front of every
    // access unit, so that a decoder can start anywhere.
    context_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER | AV_CODEC_FLAG_LOW_DELAY;
    _configureRate(bitrate);

    AVDictionary* options = nullptr;
    // Options a codec does not use stay in the dictionary, which is freed after avcodec_open2.
    if (std::string(candidate.codec) == "libx264") {
        av_dict_set(&options, "preset", x264_.preset, 0);
        av_dict_set(&options, "tune", kX264Tune, 0);
        av_dict_set(&options, "profile", kX264Profile, 0);
        av_dict_set(&options, "forced-idr", "1", 0);
        av_dict_set(&options, "x264-params", x264Options(x264_).c_str(), 0);
        context_->thread_count = x264_.threads;
    } else if (std::string(candidate.codec) == "h264_nvenc") {
        av_dict_set(&options, "preset", "p1", 0);
        av_dict_set(&options, "tune", "ull", 0);
        av_dict_set(&options, "forced-idr", "1", 0);
        av_dict_set(&options, "zerolatency", "1", 0);
        av_dict_set(&options, "rc", "vbr", 0);
    } else if (std::string(candidate.codec) == "h264_qsv") {
        av_dict_set(&options, "async_depth", "1", 0);
        av_dict_set(&options, "forced_idr", "1", 0);
    } else if (std::string(candidate.codec) == "libopenh264") {
        av_dict_set(&options, "rc_mode", "bitrate", 0);
    }

    // Only the VAAPI entry has a device: a pool of NV12 surfaces the size of the picture. The
    // context then takes surfaces, and encode uploads each input frame into one.
    if (candidate.device != AV_HWDEVICE_TYPE_NONE) {
        if (av_hwdevice_ctx_create(&hwDevice_, candidate.device, nullptr, nullptr, 0) < 0) {
            av_dict_free(&options);
            return "av_hwdevice_ctx_create";
        }
        AVBufferRef* frames = av_hwframe_ctx_alloc(hwDevice_);
        if (!frames) {
            av_dict_free(&options);
            return "av_hwframe_ctx_alloc";
        }
        auto* framesContext = reinterpret_cast<AVHWFramesContext*>(frames->data);
        framesContext->format = AV_PIX_FMT_VAAPI;
        framesContext->sw_format = AV_PIX_FMT_NV12;
        framesContext->width = format_.width;
        framesContext->height = format_.height;
        // The encoder may hold several surfaces while the next ones are filled.
        framesContext->initial_pool_size = 6;
        if (av_hwframe_ctx_init(frames) < 0) {
            av_buffer_unref(&frames);
            av_dict_free(&options);
            return "av_hwframe_ctx_init";
        }
        context_->pix_fmt = AV_PIX_FMT_VAAPI;
        context_->hw_frames_ctx = frames;  // owned by the context now
        hwFrame_ = av_frame_alloc();
    }

    const int result = avcodec_open2(context_, codec, &options);
    av_dict_free(&options);
    if (result < 0) {
        return "avcodec_open2";
    }
    input_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    input_->format = swFormat(candidate.layout);
    input_->width = format_.width;
    input_->height = format_.height;
    // Allocates the plane buffers with 32-byte alignment.
    if (av_frame_get_buffer(input_, 32) < 0) {
        return "av_frame_get_buffer";
    }
    // Set only once every step has succeeded.
    layout_ = candidate.layout;
    return {};
}

bool FfmpegEncoder::_reopen(int bitrate) {
    // The input picture is kept across the re-opening: the caller updates
    // only the parts of it that changed on screen.
    AVFrame* kept = std::exchange(input_, nullptr);
    const bool opened = _tryOpen(*candidate_, bitrate).empty();
    if (opened) {
        // Copies the plane data into the new frame, which has the same size and layout.
        av_frame_copy(input_, kept);
    }
    av_frame_free(&kept);
    return opened;
}

void FfmpegEncoder::setBitrate(int bitrate) {
    if (!context_) {
        return;
    }
    if (candidate_->liveBitrate) {
        // libx264 reconfigures its rate control between frames.
        _configureRate(bitrate);
        return;
    }
    // The others only take a new rate when opened again, which starts with a key frame.
    _reopen(bitrate);
}

PlanarPicture FfmpegEncoder::picture() {
    // The encoder may still hold a reference to the last picture it was given.
    if (!input_ || av_frame_make_writable(input_) < 0) {
        return {};
    }
    PlanarPicture picture;
    picture.layout = layout_;
    for (int plane = 0; plane < 3; ++plane) {
        picture.planes[plane] = input_->data[plane];
        picture.pitches[plane] = input_->linesize[plane];
    }
    return picture;
}

bool FfmpegEncoder::encode(int64_t timeMs, const ChangedMacroblocks&,
                           const EncoderOutputSink& sink) {
    if (!context_) {
        return false;
    }
    input_->pts = timeMs;
    // A forced key frame is one-shot: forceKey_ is cleared once used.
    input_->pict_type = forceKey_ ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    forceKey_ = false;
    AVFrame* frame = input_;
    if (hwFrame_) {
        av_frame_unref(hwFrame_);
        // Each frame takes a fresh pool surface. Only pixel data is transferred, so pts and
        // picture type are set on the surface here.
        if (av_hwframe_get_buffer(context_->hw_frames_ctx, hwFrame_, 0) < 0 ||
            av_hwframe_transfer_data(hwFrame_, input_, 0) < 0) {
            return false;
        }
        hwFrame_->pts = input_->pts;
        hwFrame_->pict_type = input_->pict_type;
        frame = hwFrame_;
    }
    if (avcodec_send_frame(context_, frame) < 0) {
        return false;
    }
    // Drains every packet that is ready. Each packet is unreferenced right after the sink returns,
    // so the sink must copy any bytes it keeps.
    while (avcodec_receive_packet(context_, packet_) == 0) {
        sink(std::span<const uint8_t>(packet_->data, static_cast<size_t>(packet_->size)),
             (packet_->flags & AV_PKT_FLAG_KEY) != 0);
        av_packet_unref(packet_);
    }
    return true;
}

std::vector<uint8_t> FfmpegEncoder::sequenceHeader() const {
    if (!context_ || !context_->extradata || context_->extradata_size <= 0) {
        return {};
    }
    // Annex B only: an avcC record (first byte 1) is of no use in front of a frame.
    if (context_->extradata[0] == 1) {
        return {};
    }
    return std::vector<uint8_t>(context_->extradata,
                                context_->extradata + context_->extradata_size);
}

void FfmpegEncoder::endStream() {
    if (context_) {
        // A null frame puts the encoder into draining. The drained packets are never received
        // here.
        avcodec_send_frame(context_, nullptr);
    }
}

}  // namespace corvane::linux_capture
