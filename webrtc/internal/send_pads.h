// webrtcbin's sink pads, one per sending media section.
#pragma once

#include "webrtc/internal/gst_ptr.h"

#include <QString>

#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/webrtc/webrtc.h>

namespace corvane::rtc::detail {

// A sink pad of webrtc in a new send-only section; null with `error` set
// when webrtcbin refuses one.
PadPtr newSendPad(GstElement* webrtc, QString* error);
// The sink pad webrtcbin gave the transceiver's section (it does so once the
// section is negotiated for sending); null when there is none.
PadPtr sinkPadOf(GstElement* webrtc, GstWebRTCRTPTransceiver* transceiver);

}  // namespace corvane::rtc::detail
