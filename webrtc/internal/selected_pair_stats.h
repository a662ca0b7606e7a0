// The selected candidate pair of the data-channel transport, which
// webrtcbin 1.22 leaves out of its statistics (it reports only the
// transports of media transceivers).
#pragma once

#include "webrtc/rtc_types.h"

#include <gst/gst.h>

namespace corvane::rtc::detail {

// Adds "candidate-pair", "local-candidate" and "remote-candidate" entries for
// the pair ICE selected on the SCTP transport, unless the report has a
// selected pair already or nothing is selected yet. Any thread.
void appendSelectedPair(GstElement* webrtc, StatsReport& report);

}  // namespace corvane::rtc::detail
