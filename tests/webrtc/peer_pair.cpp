/*
 * Builds two PeerConnections and connects each side's gathered ICE candidates to the other. A
 * candidate is added at once, or kept in a list while that side's hold flag is set. negotiate runs
 * offer and answer one step at a time, waiting on each step with waitTask. It sets the hold flags
 * from the CandidateOrder, then hands the kept candidates over before or after the remote
 * description, and clears the flags at the end. waitConnected and openChannel then poll until both
 * ends report the wanted state.
 */
#include "peer_pair.h"

#include "wait_task.h"

namespace corvane::rtc::test {

// Turns on loopback gathering so two connections in one process can reach each other without a
// network.
Configuration loopbackConfiguration() {
    Configuration config;
    config.gatherLoopback = true;
    return config;
}

PeerPair::PeerPair(const Configuration& offerer, const Configuration& answerer)
    : a(std::make_unique<PeerConnection>(offerer)), b(std::make_unique<PeerConnection>(answerer)) {
    // The hold flags are passed by reference, so the handlers see the values negotiate sets later
    // rather than the values at construction.
    collect(a.get(), b.get(), heldFromA_, holdA_);
    collect(b.get(), a.get(), heldFromB_, holdB_);
    QObject::connect(b.get(), &PeerConnection::dataChannel, b.get(), [this](DataChannel* c) { announcedOnB << c; });
    QObject::connect(a.get(), &PeerConnection::dataChannel, a.get(), [this](DataChannel* c) { announcedOnA << c; });
}

// The handler captures held and holding by reference; both are PeerPair members, and the
// connection lives on a PeerConnection the pair owns. In trickle mode the result of
// addIceCandidate is dropped, so a refused candidate goes unnoticed here.
void PeerPair::collect(PeerConnection* from, PeerConnection* to, QList<IceCandidate>& held, const bool& holding) {
    QObject::connect(from, &PeerConnection::iceCandidate, from, [to, &held, &holding](const IceCandidate& c) {
        if (holding) {
            held << c;
        } else {
            auto ignored = to->addIceCandidate(c);
        }
    });
}

namespace {
// std::exchange takes the list and leaves it empty, so one batch is never added twice. Each add is
// awaited in the order the candidates were gathered.
void flush(PeerConnection* to, QList<IceCandidate>& held) {
    for (const IceCandidate& c : std::exchange(held, {})) {
        waitTask(to->addIceCandidate(c));
    }
}
// Polls for up to 10 s until gathering reports Complete. The held orders need this so that every
// candidate is in the list before it is flushed.
bool gathered(PeerConnection* pc) {
    return waitFor([pc] { return pc->iceGatheringState() == IceGatheringState::Complete; }, 10000);
}
}  // namespace

// Every step's failure ends the run with a message naming that step. A missing reply from waitTask
// gives "no reply" for create calls and an empty reason for set calls.
QString PeerPair::negotiate(CandidateOrder order) {
    // Trickle leaves candidates flowing as they are gathered. Both other orders hold them until
    // the chosen point.
    const bool hold = order != CandidateOrder::Trickle;
    holdA_ = holdB_ = hold;
    auto offer = waitTask(a->createOffer());
    if (!offer || !offer->ok()) {
        return QStringLiteral("createOffer: ") + (offer ? offer->error : QStringLiteral("no reply"));
    }
    if (auto s = waitTask(a->setLocalDescription(offer->value)); !s || !s->ok()) {
        return QStringLiteral("offerer setLocalDescription: ") + (s ? s->error : QString());
    }
    if (hold && !gathered(a.get())) {
        return QStringLiteral("offerer gathered no candidates");
    }
    // BeforeRemoteDescription hands a's candidates to b before b knows the offer;
    // AfterRemoteDescription hands them over just after.
    if (order == CandidateOrder::BeforeRemoteDescription) {
        flush(b.get(), heldFromA_);
    }
    if (auto s = waitTask(b->setRemoteDescription(offer->value)); !s || !s->ok()) {
        return QStringLiteral("answerer setRemoteDescription: ") + (s ? s->error : QString());
    }
    if (order == CandidateOrder::AfterRemoteDescription) {
        flush(b.get(), heldFromA_);
    }
    auto answer = waitTask(b->createAnswer());
    if (!answer || !answer->ok()) {
        return QStringLiteral("createAnswer: ") + (answer ? answer->error : QStringLiteral("no reply"));
    }
    if (auto s = waitTask(b->setLocalDescription(answer->value)); !s || !s->ok()) {
        return QStringLiteral("answerer setLocalDescription: ") + (s ? s->error : QString());
    }
    if (hold && !gathered(b.get())) {
        return QStringLiteral("answerer gathered no candidates");
    }
    if (order == CandidateOrder::BeforeRemoteDescription) {
        flush(a.get(), heldFromB_);
    }
    if (auto s = waitTask(a->setRemoteDescription(answer->value)); !s || !s->ok()) {
        return QStringLiteral("offerer setRemoteDescription: ") + (s ? s->error : QString());
    }
    if (order == CandidateOrder::AfterRemoteDescription) {
        flush(a.get(), heldFromB_);
    }
    // Clearing the flags lets candidates from a later renegotiation pass straight through. An
    // early return above leaves them set.
    holdA_ = holdB_ = false;
    return {};
}

// Passes only when both ends report Connected at the same poll.
bool PeerPair::waitConnected(int timeoutMs) {
    return waitFor(
        [this] {
            return a->connectionState() == PeerConnectionState::Connected &&
                   b->connectionState() == PeerConnectionState::Connected;
        },
        timeoutMs);
}

// Returns two nulls if a refuses the channel. Among b's announced channels, the last one whose
// label matches is taken. The waitFor result is not checked, so the second member is null if b
// never announced the channel in time.
std::pair<DataChannel*, DataChannel*> PeerPair::openChannel(const QString& label, const DataChannelInit& init) {
    DataChannel* local = a->createDataChannel(label, init);
    if (local == nullptr) {
        return {};
    }
    DataChannel* remote = nullptr;
    waitFor([&] {
        for (DataChannel* c : announcedOnB) {
            if (c->label() == label) {
                remote = c;
            }
        }
        return remote != nullptr && local->readyState() == DataChannelState::Open;
    });
    return {local, remote};
}

}  // namespace corvane::rtc::test
