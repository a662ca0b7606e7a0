// webrtcbin's statistics structure to the W3C-shaped StatsReport.
#pragma once

#include "webrtc/rtc_types.h"

#include <gst/gst.h>

namespace corvane::rtc::detail {

// "bytes-sent" → "bytesSent".
QString w3cFieldName(const char* gstName);

// Every entry keeps its id, gets its W3C type name and its fields under W3C
// names. The candidate pair that webrtcbin reports is the selected one, so it
// is marked "state": "succeeded" and "nominated": true.
StatsReport convertStats(const GstStructure* stats);

}  // namespace corvane::rtc::detail
