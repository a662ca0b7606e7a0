#include "capture/linux/x264_encoder.h"

#include <stdint.h>  // x264.h expects the C integer types

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <span>
#include <utility>
extern "C" {
#include <x264.h>
}

#include "capture/capture_settings.h"

namespace corvane::linux_capture {
namespace {

void applyRate(x264_param_t& param, int bitrate) {
    const RateLimits rate = rateLimits(bitrate);
    param.rc.i_rc_method = X264_RC_ABR;
    param.rc.i_bitrate = rate.mean / 1000;  // x264 counts in kbit/s
    param.rc.i_vbv_max_bitrate = rate.peak / 1000;
    param.rc.i_vbv_buffer_size = rate.buffer / 1000;
}

// The factor between quantiser steps that lie qpDistance apart, a little
// more so that x264's rounding keeps the far end inside.
float ratioAbove(int qpDistance) {
    return static_cast<float>(std::exp2(qpDistance / 6.0) * 1.01);
}

bool applyOptions(x264_param_t& param, const std::string& options) {
    size_t start = 0;
    while (start < options.size()) {
        size_t end = options.find(':', start);
        if (end == std::string::npos) {
            end = options.size();
        }
        const std::string option = options.substr(start, end - start);
        const size_t equals = option.find('=');
        const std::string key = option.substr(0, equals);
        const std::string value = equals == std::string::npos ? "1" : option.substr(equals + 1);
        if (x264_param_parse(&param, key.c_str(), value.c_str()) != 0) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

}  // namespace

void X264Encoder::EncoderDeleter::operator()(x264_t* encoder) const {
    x264_encoder_close(encoder);
}

void X264Encoder::PictureDeleter::operator()(x264_picture_t* picture) const {
    x264_picture_clean(picture);
    delete picture;
}

X264Encoder::X264Encoder(X264Tuning tuning) : tuning_(tuning) {}

X264Encoder::~X264Encoder() = default;

std::string X264Encoder::open(const VideoFormat& format, int bitrate) {
    encoder_.reset();
    param_ = std::make_unique<x264_param_t>();
    x264_param_t& param = *param_;
    if (x264_param_default_preset(&param, tuning_.preset, kX264Tune) != 0) {
        return "x264_param_default_preset";
    }
    param.i_log_level = X264_LOG_ERROR;
    param.i_csp = X264_CSP_NV12;
    param.i_width = format.width;
    param.i_height = format.height;
    param.i_fps_num = static_cast<uint32_t>(format.fps);
    param.i_fps_den = 1;
    param.i_timebase_num = 1;
    param.i_timebase_den = 1000;  // time stamps in ms
    param.vui.i_sar_width = 1;
    param.vui.i_sar_height = 1;
    param.i_keyint_max = kGopSeconds * format.fps;
    quantisers_.reset();
    if (tuning_.ownQuantisers) {
        // The controller sizes key frames apart, so it places them as x264
        // would: every kGopSeconds × fps frames.
        gopFrames_ = param.i_keyint_max;
        framesSinceKey_ = gopFrames_;  // x264 begins with a key frame anyway
        param.i_keyint_max = X264_KEYINT_MAX_INFINITE;
        const RateLimits rate = rateLimits(bitrate);
        const int macroblocks = ((format.width + 15) / 16) * ((format.height + 15) / 16);
        quantisers_ =
            std::make_unique<QuantiserController>(format.fps, rate.mean, rate.peak, macroblocks);
    }
    param.i_bframe = 0;
    param.b_open_gop = 0;
    param.i_threads = tuning_.threads;
    // The sequence header comes out separately and is put in front of every
    // access unit, so that a decoder can start anywhere.
    param.b_repeat_headers = 0;
    if (quantisers_) {
        param.rc.i_rc_method = X264_RC_CQP;
        param.rc.i_qp_constant = quantisers_->currentQp();
        // At constant quantisers x264 keeps every quantiser, the forced ones
        // too, between those of its I and B frames (the constant one moved
        // by these factors); there are no B-frames, and I frames get forced
        // quantisers too, so the factors only open the whole range.
        param.rc.f_ip_factor = ratioAbove(param.rc.i_qp_constant);
        param.rc.f_pb_factor = ratioAbove(kMaxQp - param.rc.i_qp_constant);
    } else {
        applyRate(param, bitrate);
    }
    if (!applyOptions(param, x264Options(tuning_))) {
        return "x264_param_parse";
    }
    // x264 keeps per-macroblock quantisers of the reference for the hints.
    param.analyse.b_mb_info = 1;
    if (x264_param_apply_profile(&param, kX264Profile) != 0) {
        return "x264_param_apply_profile";
    }

    auto picture = std::unique_ptr<x264_picture_t, PictureDeleter>(new x264_picture_t);
    if (x264_picture_alloc(picture.get(), X264_CSP_NV12, format.width, format.height) != 0) {
        delete picture.release();  // x264_picture_clean is for allocated pictures only
        return "x264_picture_alloc";
    }
    // Black, as FFmpeg's frames start: the first picture is converted whole anyway.
    std::memset(picture->img.plane[0], 16,
                static_cast<size_t>(picture->img.i_stride[0]) * format.height);
    std::memset(picture->img.plane[1], 128,
                static_cast<size_t>(picture->img.i_stride[1]) * (format.height / 2));

    encoder_.reset(x264_encoder_open(&param));
    if (!encoder_) {
        return "x264_encoder_open";
    }
    x264_nal_t* nals = nullptr;
    int count = 0;
    if (x264_encoder_headers(encoder_.get(), &nals, &count) < 0) {
        encoder_.reset();
        return "x264_encoder_headers";
    }
    // SPS and PPS only; x264's SEI with its version and options stays out.
    sequenceHeader_.clear();
    for (int i = 0; i < count; ++i) {
        if (nals[i].i_type == NAL_SPS || nals[i].i_type == NAL_PPS) {
            sequenceHeader_.insert(sequenceHeader_.end(), nals[i].p_payload,
                                   nals[i].p_payload + nals[i].i_payload);
        }
    }
    picture_ = std::move(picture);
    return {};
}

PlanarPicture X264Encoder::picture() {
    PlanarPicture picture;
    if (!picture_) {
        return picture;
    }
    picture.layout = InputLayout::NV12;
    for (int plane = 0; plane < 2; ++plane) {
        picture.planes[plane] = picture_->img.plane[plane];
        picture.pitches[plane] = picture_->img.i_stride[plane];
    }
    return picture;
}

uint8_t* X264Encoder::_unchangedMap(const ChangedMacroblocks& changed) const {
    // x264 frees the map once the frame is done with: with frame threads
    // that is after encode returns.
    auto* map =
        static_cast<uint8_t*>(std::malloc(static_cast<size_t>(changed.columns()) * changed.rows()));
    if (!map) {
        return nullptr;
    }
    uint8_t* flag = map;
    for (int row = 0; row < changed.rows(); ++row) {
        for (int column = 0; column < changed.columns(); ++column) {
            *flag++ = changed.changed(column, row) ? 0 : X264_MBINFO_CONSTANT;
        }
    }
    return map;
}

bool X264Encoder::encode(int64_t timeMs, const ChangedMacroblocks& changed,
                         const EncoderOutputSink& sink) {
    if (!encoder_) {
        return false;
    }
    const bool key =
        std::exchange(forceKey_, false) || (quantisers_ && framesSinceKey_ >= gopFrames_);
    picture_->i_pts = timeMs;
    picture_->i_type = key ? X264_TYPE_IDR : X264_TYPE_AUTO;
    picture_->i_qpplus1 =
        quantisers_ ? quantisers_->choose(timeMs, key, changed.changedCount()) + 1 : X264_QP_AUTO;
    // A key frame codes everything; x264 itself uses the hints only in P
    // frames that refer to the frame just before.
    const bool hint = !key && changed.anyUnchanged();
    picture_->prop.mb_info = hint ? _unchangedMap(changed) : nullptr;
    picture_->prop.mb_info_free = hint ? std::free : nullptr;
    x264_nal_t* nals = nullptr;
    int count = 0;
    x264_picture_t out;
    const int bytes = x264_encoder_encode(encoder_.get(), &nals, &count, picture_.get(), &out);
    picture_->prop.mb_info = nullptr;  // x264's now
    picture_->prop.mb_info_free = nullptr;
    if (bytes < 0) {
        if (quantisers_) {
            quantisers_->cancelLast();
        }
        return false;
    }
    framesSinceKey_ = key ? 1 : framesSinceKey_ + 1;
    if (bytes > 0) {
        if (quantisers_) {
            quantisers_->coded(bytes, out.b_keyframe != 0);
        }
        // The payloads of one frame lie one after another in x264's buffer.
        sink(std::span<const uint8_t>(nals[0].p_payload, static_cast<size_t>(bytes)),
             out.b_keyframe != 0);
    }
    return true;
}

void X264Encoder::setBitrate(int bitrate) {
    if (!encoder_) {
        return;
    }
    if (quantisers_) {
        const RateLimits rate = rateLimits(bitrate);
        quantisers_->setRate(rate.mean, rate.peak);
        return;
    }
    // x264 reconfigures its rate control between frames.
    applyRate(*param_, bitrate);
    x264_encoder_reconfig(encoder_.get(), param_.get());
}

void X264Encoder::endStream() {
    if (!encoder_) {
        return;
    }
    x264_nal_t* nals = nullptr;
    int count = 0;
    x264_picture_t out;
    while (x264_encoder_delayed_frames(encoder_.get()) > 0 &&
           x264_encoder_encode(encoder_.get(), &nals, &count, nullptr, &out) >= 0) {
    }
}

}  // namespace corvane::linux_capture
