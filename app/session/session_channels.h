// The data channels a host opens for its session: with the sub-protocol
// "sctp", and announced to the partner in-band; ordered unless said otherwise.
#pragma once

#include "webrtc/peer_connection.h"
#include "webrtc/rtc_types.h"

#include <QString>
#include <optional>

namespace corvane {

// `maxRetransmits` unset: reliable. The channel belongs to the connection.
rtc::Result<rtc::DataChannel*> openSessionChannel(rtc::PeerConnection& pc, const QString& label,
                                                  std::optional<int> maxRetransmits, bool ordered = true);

}  // namespace corvane
