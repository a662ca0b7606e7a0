// The offer/answer exchange and the ICE candidates with the partner, through
// the signaling server. Messages that arrive before the session has set up
// its connection wait in a queue and are handled in their order once it is
// open; the partner's candidates that arrive before its description wait for
// that. The candidates of both sides are counted by type for the log, where
// a missing relay shows. Main thread only.
#pragma once

#include "app/session/candidate_info.h"
#include "app/session/session_log.h"
#include "webrtc/rtc_types.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

namespace corvane {

namespace rtc {
class PeerConnection;
}

class SessionSignaling;

class SessionNegotiation : public QObject {
public:
    SessionNegotiation(bool isHost, QString partnerId, SessionSignaling& signaling, SessionLog log);

    // The connection to negotiate for (owned by the session): its local
    // candidates go to the partner from now on.
    void attach(rtc::PeerConnection* pc);
    // Host: creates the offer, raises its start bitrate, sets it as the local
    // description and sends it; `sentLine` is logged once it went out.
    QCoro::Task<rtc::Status> sendOffer(QString sentLine = QStringLiteral("Offer отправлен (стартовый битрейт поднят)"));

    // One negotiation message of the partner ("data" of its "signal"); kept
    // in the queue until open().
    QCoro::Task<void> handleSignal(QJsonObject data);
    // Handles the queued messages one after the other, and later ones at once.
    QCoro::Task<void> open();
    bool isOpen() const { return open_; }
    // The session is closing: nothing more is handled or sent.
    void stop() { stopped_ = true; }

    // "Мои кандидаты: …; партнёра: …".
    QString candidateSummaries() const;

private:
    QCoro::Task<void> _handleSdp(QJsonObject data);
    QCoro::Task<void> _handleCandidate(QJsonObject data);
    void _onLocalCandidate(const rtc::IceCandidate& candidate);

    const bool isHost_;
    const QString partnerId_;
    SessionSignaling& signaling_;
    SessionLog log_;
    rtc::PeerConnection* pc_ = nullptr;
    QList<QJsonObject> queued_;
    bool open_ = false;
    bool stopped_ = false;
    bool remoteApplied_ = false;
    QList<rtc::IceCandidate> pendingCandidates_;
    CandidateCounts myCandidates_;
    CandidateCounts partnerCandidates_;
};

}  // namespace corvane
