// Two peer connections in one process, joined on loopback.
#pragma once

#include "webrtc/data_channel.h"
#include "webrtc/peer_connection.h"

#include <QList>
#include <memory>

namespace corvane::rtc::test {

enum class CandidateOrder {
    Trickle,                  // handed over the moment they are gathered
    BeforeRemoteDescription,  // all of them before the partner sets the description
    AfterRemoteDescription,   // all of them after the partner set the description
};

Configuration loopbackConfiguration();

class PeerPair {
public:
    explicit PeerPair(const Configuration& offerer = loopbackConfiguration(),
                      const Configuration& answerer = loopbackConfiguration());

    // Offer from a, answer from b, candidates in the given order. Returns an
    // empty string on success, else what failed.
    QString negotiate(CandidateOrder order = CandidateOrder::Trickle);
    bool waitConnected(int timeoutMs = 20000);

    // Creates a channel on a and waits until both ends are open; the second
    // member is b's end.
    std::pair<DataChannel*, DataChannel*> openChannel(const QString& label, const DataChannelInit& init = {});

    std::unique_ptr<PeerConnection> a;
    std::unique_ptr<PeerConnection> b;
    QList<DataChannel*> announcedOnB;
    QList<DataChannel*> announcedOnA;

private:
    void collect(PeerConnection* from, PeerConnection* to, QList<IceCandidate>& held, const bool& holding);
    QList<IceCandidate> heldFromA_;
    QList<IceCandidate> heldFromB_;
    bool holdA_ = false;
    bool holdB_ = false;
};

}  // namespace corvane::rtc::test
