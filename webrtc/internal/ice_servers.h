// Conversion of W3C "iceServers" entries to webrtcbin's server URIs.
#pragma once

#include "webrtc/rtc_types.h"

namespace corvane::rtc::detail {

struct GstIceServers {
    QString stunServer;        // "stun://host:port"; webrtcbin takes one
    QStringList turnServers;   // "turn://user:pass@host:port?transport=udp"
    QStringList skipped;       // readable reasons for URLs that were left out
};

// Accepts "stun:", "turn:" and "turns:" URLs with optional port and
// "?transport=" parameter; IPv6 hosts in brackets. Credentials are
// percent-encoded so that ':' or '@' in them cannot change the server.
GstIceServers toGstIceServers(const QList<IceServer>& servers);

}  // namespace corvane::rtc::detail
