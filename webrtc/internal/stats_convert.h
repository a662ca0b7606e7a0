// webrtcbin's statistics structure to the W3C-shaped StatsReport, and the
// values the layer measures itself added to it.
#pragma once

#include "webrtc/rtc_types.h"

#include <QSize>
#include <optional>

// As GStreamer declares it, so that users of the decoration need no
// GStreamer headers.
typedef struct _GstStructure GstStructure;

namespace corvane::rtc::detail {

// "bytes-sent" → "bytesSent".
QString w3cFieldName(const char* gstName);

// Every entry keeps its id, gets its W3C type name and its fields under W3C
// names. The candidate pair that webrtcbin reports is the selected one, so it
// is marked "state": "succeeded" and "nominated": true.
StatsReport convertStats(const GstStructure* stats);

// The capture a sent track comes from.
struct CaptureStats {
    QSize size;
    double framesPerSecond = 0;
};

// The video this connection encodes and sends.
struct SentVideoStats {
    QString mediaSourceId;
    QString trackId;  // empty once the track is gone
    double framesPerSecond = 0;  // encoded, since the previous report
    qint64 targetBitrate = 0;
    QSize frameSize;  // after scaling
    QString encoder;
    std::optional<CaptureStats> source;  // unset once the capture ended
};

// The video this connection receives and decodes.
struct ReceivedVideoStats {
    double framesPerSecond = 0;  // decoded, since the previous report
    QSize frameSize;             // empty before the first frame
};

// webrtcbin knows the RTP side; the frame sizes, rates and encoder settings
// are ours. They go into the "outbound-rtp" and "inbound-rtp" entries, and
// the sent video gets its "media-source" entry stamped `nowMs`.
void decorateStats(StatsReport& report, const std::optional<SentVideoStats>& sent,
                   const std::optional<ReceivedVideoStats>& received, qint64 nowMs);

}  // namespace corvane::rtc::detail
