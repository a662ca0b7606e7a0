/*
 * Creates one data channel with the given ordering, retransmission limit and the sub-protocol
 * "sctp", and returns it or the connection's error text.
 */
#include "app/session/session_channels.h"

#include "webrtc/peer_connection.h"

namespace corvane {

rtc::Result<rtc::DataChannel*> openSessionChannel(rtc::PeerConnection& pc, const QString& label,
                                                  std::optional<int> maxRetransmits, bool ordered) {
    rtc::DataChannelInit init;
    init.ordered = ordered;
    init.maxRetransmits = maxRetransmits;
    init.protocol = QStringLiteral("sctp");
    QString error;
    rtc::DataChannel* channel = pc.createDataChannel(label, init, &error);
    // A null channel is the failure case; the text createDataChannel wrote into error becomes the
    // result.
    if (channel == nullptr) {
        return rtc::Result<rtc::DataChannel*>::failure(error);
    }
    return rtc::Result<rtc::DataChannel*>::success(channel);
}

}  // namespace corvane
