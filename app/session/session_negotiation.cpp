/*
 * Runs the offer/answer and candidate exchange over one attached peer connection. Partner messages
 * enter through handleSignal, which queues them until open() replays them in order. _handleSdp
 * applies a description, releases the candidates that waited for it and answers an offer. Local
 * candidates go out from the connection's iceCandidate signal. After each suspension a QPointer
 * check follows, and after stop() the later steps return quietly.
 */
#include "app/session/session_negotiation.h"

#include "app/session/sdp_tuning.h"
#include "app/session/session_signaling.h"
#include "webrtc/peer_connection.h"

#include <QPointer>

// Every awaited task and its arguments live in named variables: g++ 12
// destroys the temporaries of a co_await expression twice when the awaited
// coroutine finishes during the resume.

namespace corvane {
namespace {

// A log fragment: the type's name from _candKindRu, then the protocol and the address in
// parentheses.
QString candidateLine(const CandInfo& info) {
    return _candKindRu(info.type) + QStringLiteral(" (") + info.protocol + QLatin1Char(' ') + info.address +
           QLatin1Char(')');
}

}  // namespace

SessionNegotiation::SessionNegotiation(bool isHost, QString partnerId, SessionSignaling& signaling, SessionLog log)
    : isHost_(isHost), partnerId_(std::move(partnerId)), signaling_(signaling), log_(std::move(log)) {}

void SessionNegotiation::attach(rtc::PeerConnection* pc) {
    pc_ = pc;
    connect(pc, &rtc::PeerConnection::iceCandidate, this, &SessionNegotiation::_onLocalCandidate);
    connect(pc, &rtc::PeerConnection::iceConnectionStateChanged, this,
            [this](rtc::IceConnectionState state) { log_(QStringLiteral("ICE: ") + rtc::toString(state)); });
}

QCoro::Task<rtc::Status> SessionNegotiation::sendOffer(QString sentLine) {
    // The object may be deleted while the coroutine waits. self then turns null and the offer
    // fails with a text instead of touching members.
    QPointer<SessionNegotiation> self(this);
    auto creating = pc_->createOffer();
    const auto offer = co_await creating;
    if (!self) {
        co_return rtc::Status::failure(QStringLiteral("сессия удалена"));
    }
    if (!offer.ok()) {
        co_return rtc::Status::failure(offer.error);
    }
    // The tuned text is both set locally and sent, so the partner gets exactly the local
    // description.
    const rtc::SessionDescription tuned{offer.value.type, _tuneSdp(offer.value.sdp)};
    auto setting = pc_->setLocalDescription(tuned);
    const rtc::Status local = co_await setting;
    if (!self) {
        co_return rtc::Status::failure(QStringLiteral("сессия удалена"));
    }
    if (!local.ok()) {
        co_return local;
    }
    signaling_.sendSignal(partnerId_, {{QStringLiteral("kind"), QStringLiteral("sdp")},
                                       {QStringLiteral("type"), tuned.type},
                                       {QStringLiteral("sdp"), tuned.sdp}});
    log_(sentLine);
    co_return rtc::Status{};
}

QCoro::Task<void> SessionNegotiation::open() {
    QPointer<SessionNegotiation> self(this);
    // Set first, so messages that arrive during the replay skip the queue and are handled at once.
    // attach must come before open, because with no connection handleSignal puts each replayed
    // message back in the queue.
    open_ = true;
    // After stop the loop ends, and the remaining messages stay queued and unhandled.
    while (!queued_.isEmpty() && !stopped_) {
        const QJsonObject next = queued_.takeFirst();
        auto replay = handleSignal(next);
        co_await replay;
        if (!self) {
            co_return;
        }
    }
}

QString SessionNegotiation::candidateSummaries() const {
    return QStringLiteral("Мои кандидаты: ") + _candSummary(myCandidates_) + QStringLiteral("; партнёра: ") +
           _candSummary(partnerCandidates_);
}

QCoro::Task<void> SessionNegotiation::handleSignal(QJsonObject data) {
    // The queue check comes before stopped_, so a message that arrives before open is queued even
    // after stop.
    if (!open_ || pc_ == nullptr) {
        queued_ << data;
        co_return;
    }
    if (stopped_) {
        co_return;
    }
    // Kinds other than sdp and candidate are ignored.
    const QString kind = data.value(QStringLiteral("kind")).toString();
    if (kind == QLatin1String("sdp")) {
        auto handling = _handleSdp(data);
        co_await handling;
    } else if (kind == QLatin1String("candidate")) {
        auto handling = _handleCandidate(data);
        co_await handling;
    }
}

QCoro::Task<void> SessionNegotiation::_handleSdp(QJsonObject data) {
    QPointer<SessionNegotiation> self(this);
    const QString type = data.value(QStringLiteral("type")).toString();
    QString sdp = data.value(QStringLiteral("sdp")).toString();
    log_(QStringLiteral("Получен SDP: ") + type);
    // The controller answers with an untuned text. The host tunes it here before applying it, as
    // it did with its own offer.
    if (isHost_ && type == QLatin1String("answer")) {
        sdp = _tuneSdp(sdp);
        log_(QStringLiteral("Битрейт в answer поднят (start/min/max)"));
    }
    const rtc::SessionDescription description{type, sdp};
    auto applying = pc_->setRemoteDescription(description);
    const rtc::Status remote = co_await applying;
    // If the description fails, remoteApplied_ stays false and later candidates keep waiting in
    // pendingCandidates_.
    if (!self || stopped_ || !remote.ok()) {
        co_return;
    }
    // Candidates that arrive while the held ones are added join the queue,
    // so the partner's order is kept.
    while (!pendingCandidates_.isEmpty()) {
        const rtc::IceCandidate held = pendingCandidates_.takeFirst();
        auto adding = pc_->addIceCandidate(held);
        co_await adding;
        if (!self || stopped_) {
            co_return;
        }
    }
    remoteApplied_ = true;
    // An answer ends the exchange here; only an offer, which the controller gets, is answered.
    if (type != QLatin1String("offer")) {
        co_return;
    }
    auto answering = pc_->createAnswer();
    const auto answer = co_await answering;
    if (!self || stopped_ || !answer.ok()) {
        co_return;
    }
    auto setting = pc_->setLocalDescription(answer.value);
    const rtc::Status local = co_await setting;
    if (!self || stopped_ || !local.ok()) {
        co_return;
    }
    signaling_.sendSignal(partnerId_, {{QStringLiteral("kind"), QStringLiteral("sdp")},
                                       {QStringLiteral("type"), answer.value.type},
                                       {QStringLiteral("sdp"), answer.value.sdp}});
    log_(QStringLiteral("Answer отправлен"));
}

QCoro::Task<void> SessionNegotiation::_handleCandidate(QJsonObject data) {
    rtc::IceCandidate candidate;
    candidate.candidate = data.value(QStringLiteral("candidate")).toString();
    candidate.sdpMid = data.value(QStringLiteral("sdpMid")).toString();
    // The index is taken only when it is a JSON number; a null or missing value leaves it unset.
    if (const QJsonValue index = data.value(QStringLiteral("sdpMLineIndex")); index.isDouble()) {
        candidate.sdpMLineIndex = index.toInt();
    }
    const CandInfo info = _candInfo(candidate.candidate);
    // Counted and logged for the summary whether or not the candidate can be added yet.
    ++partnerCandidates_[info.type];
    log_(QStringLiteral("ICE-кандидат партнёра: ") + candidateLine(info));
    // Until the partner's description is applied, the candidate waits for _handleSdp, which adds
    // the held ones in order.
    if (remoteApplied_) {
        auto adding = pc_->addIceCandidate(candidate);
        co_await adding;
    } else {
        pendingCandidates_ << candidate;
    }
}

void SessionNegotiation::_onLocalCandidate(const rtc::IceCandidate& candidate) {
    // An empty candidate string is neither counted nor sent.
    if (candidate.candidate.isEmpty() || stopped_) {
        return;
    }
    const CandInfo info = _candInfo(candidate.candidate);
    ++myCandidates_[info.type];
    log_(QStringLiteral("Мой ICE-кандидат: ") + candidateLine(info));
    // An empty sdpMid and an absent index go out as JSON null. The receiving _handleCandidate
    // reads them back as an empty sdpMid and an unset index.
    signaling_.sendSignal(
        partnerId_,
        {{QStringLiteral("kind"), QStringLiteral("candidate")},
         {QStringLiteral("candidate"), candidate.candidate},
         {QStringLiteral("sdpMid"), candidate.sdpMid.isEmpty() ? QJsonValue() : QJsonValue(candidate.sdpMid)},
         {QStringLiteral("sdpMLineIndex"),
          candidate.sdpMLineIndex ? QJsonValue(*candidate.sdpMLineIndex) : QJsonValue()}});
}

}  // namespace corvane
