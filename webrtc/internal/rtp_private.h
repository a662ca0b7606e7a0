// Internal sides of RtpSender and RtpTransceiver.
#pragma once

#include "webrtc/internal/gst_ptr.h"
#include "webrtc/internal/sender_branch.h"
#include "webrtc/internal/video_source.h"
#include "webrtc/media_stream.h"
#include "webrtc/rtp_sender.h"

#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <QPointer>
#include <functional>

namespace corvane::rtc {

class RtpSender::Private {
public:
    // Replaces the encoding branch by one for `codec`, keeping the parameters.
    Status rebuild(const detail::VideoCodec& codec);
    // The peer connection is closing: stop feeding, leave elements to it.
    void detach();

    QPointer<MediaStreamTrack> track;
    std::shared_ptr<detail::VideoSource> source;
    std::unique_ptr<detail::SenderBranch> branch;
    RtpParameters parameters;
    detail::ElementPtr pipeline;
    detail::PadPtr webrtcPad;  // a request pad of webrtcbin
    QString mediaSourceId;
    QString streamId;  // first stream id given to addTrack
};

class RtpTransceiver::Private {
public:
    detail::GObjectPtr<GstWebRTCRTPTransceiver> transceiver;
    RtpSender* sender = nullptr;
    // Made by addTransceiver: the next local track is sent here.
    bool reserved = false;
    // True once a description in which the sender sends was answered.
    std::function<bool()> negotiated;
};

}  // namespace corvane::rtc
