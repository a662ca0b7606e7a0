// Video codecs the standard path can send, by the GStreamer elements present.
#pragma once

#include "webrtc/internal/gst_ptr.h"
#include "webrtc/media_types.h"

namespace corvane::rtc::detail {

struct VideoCodec {
    const char* name;         // "VP8"
    const char* encoder;      // element factory
    const char* payloader;
    int payloadType;
    const char* encoderOptions;   // low-latency settings for screen content
    const char* bitrateProperty;  // encoder property for the target bitrate
    int bitrateDivisor;           // 1: bit/s, 1000: kbit/s
};

// Every codec we know, in our order of preference.
const QList<VideoCodec>& knownVideoCodecs();
// Only those whose encoder and payloader are installed.
QList<VideoCodec> availableVideoCodecs();
const VideoCodec* findVideoCodec(const QString& mimeType);
RtpCodecCapability capabilityOf(const VideoCodec& codec);
// The RTP caps a section offers for these codecs, in their order (a
// transceiver's "codec-preferences").
CapsPtr rtpCapsOf(const QList<VideoCodec>& codecs);

}  // namespace corvane::rtc::detail
