// SessionDescription to webrtcbin's description type and back.
#pragma once

#include "webrtc/internal/gst_ptr.h"
#include "webrtc/rtc_types.h"

#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

namespace corvane::rtc::detail {

using SessionDescriptionPtr = UniquePtr<GstWebRTCSessionDescription, gst_webrtc_session_description_free>;

SessionDescription fromGst(const GstWebRTCSessionDescription& description);

// Empty with the reason in *error when the type is unknown or the SDP text
// cannot be parsed (it is used as given otherwise).
SessionDescriptionPtr toGst(const SessionDescription& description, QString* error);

}  // namespace corvane::rtc::detail
