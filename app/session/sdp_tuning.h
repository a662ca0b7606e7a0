// Rewrites the video sections of an SDP so that the encoder starts high
// (10 Mbit/s) instead of ramping up from WebRTC's conservative default, with
// a 3 Mbit/s floor and a 30 Mbit/s ceiling. The host applies it to its own
// offer and to the controller's answer.
#pragma once

#include <QString>

namespace corvane {

// Lines may end in CR LF or LF; the result always uses CR LF. An empty text
// comes back unchanged.
QString _tuneSdp(const QString& sdp);

}  // namespace corvane
