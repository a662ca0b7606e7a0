// A webrtcbin element configured from a Configuration.
#pragma once

#include "webrtc/internal/gst_ptr.h"
#include "webrtc/rtc_types.h"

namespace corvane::rtc::detail {

// Bundled transports, the ICE transport policy, STUN and TURN servers, and an
// ICE agent without UPnP that checks its pairs while idle. Empty when the
// element cannot be made.
ElementPtr makeWebrtcbin(const Configuration& config);

}  // namespace corvane::rtc::detail
