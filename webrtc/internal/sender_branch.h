// The elements that encode one local video track for one peer connection:
// appsrc → valve → queue → convert → scale → rate → size → encoder →
// payloader, linked to a sink pad of webrtcbin.
#pragma once

#include "webrtc/internal/codecs.h"
#include "webrtc/internal/frame_rate_meter.h"
#include "webrtc/internal/gst_ptr.h"
#include "webrtc/media_types.h"
#include "webrtc/rtc_types.h"

#include <QSize>
#include <atomic>
#include <gst/gst.h>
#include <memory>

namespace corvane::rtc::detail {

class SenderBranch {
public:
    // Builds the branch in `pipeline` and links it to `webrtcPad`. Main thread.
    static std::unique_ptr<SenderBranch> create(GstElement* pipeline, GstPad* webrtcPad, const VideoCodec& codec,
                                                QSize sourceSize, double sourceFrameRate, QString* error);
    // Unlinks and removes the elements (unless abandoned).
    ~SenderBranch();
    // The pipeline is going away as a whole; leave the elements to it.
    void abandon();

    GstElement* appsrc() const { return appsrc_.get(); }
    const VideoCodec& codec() const { return codec_; }

    // Checks and applies the parameters; nothing changes on error.
    Status apply(const RtpParameters& parameters);

    // For statistics (main thread).
    double measuredFrameRate();  // encoded frames per second since the last call
    qint64 targetBitrate() const { return targetBitrate_; }
    QSize outputSize() const { return outputSize_; }

private:
    SenderBranch() = default;
    static GstPadProbeReturn countFrame(GstPad*, GstPadProbeInfo*, gpointer self);
    static GstPadProbeReturn limitRate(GstPad*, GstPadProbeInfo*, gpointer self);

    ElementPtr pipeline_;
    ElementPtr bin_;  // empty once abandoned
    ElementPtr appsrc_;
    PadPtr webrtcPad_;
    PadPtr probePad_;  // encoder output, counted for statistics
    gulong probeId_ = 0;
    PadPtr gatePad_;  // raw frames entering the branch
    gulong gateId_ = 0;
    std::atomic<GstClockTime> minFrameInterval_{0};
    GstClockTime lastPassed_ = GST_CLOCK_TIME_NONE;  // streaming thread only
    VideoCodec codec_{};
    QSize sourceSize_;
    double sourceFrameRate_ = 30;
    qint64 targetBitrate_ = 0;
    QSize outputSize_;
    std::atomic<quint64> frames_{0};
    FrameRateMeter rate_{0};
};

}  // namespace corvane::rtc::detail
