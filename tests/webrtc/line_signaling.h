// Signaling between two processes as JSON lines: descriptions and candidates
// of one PeerConnection go out through `send`, the partner's lines come in
// through handleLine.
#pragma once

#include "webrtc/peer_connection.h"

#include <QByteArray>
#include <QObject>
#include <functional>

namespace corvane::rtc::test {

class LineSignaling : public QObject {
    Q_OBJECT
public:
    LineSignaling(PeerConnection* pc, std::function<void(const QByteArray&)> send);

    // Offerer side: creates and sends the offer.
    void startOffer();
    // One line from the partner; unknown or broken lines are reported.
    void handleLine(const QByteArray& line);

signals:
    void failed(const QString& why);

private:
    QCoro::Task<void> offer();
    QCoro::Task<void> answer(SessionDescription offer);
    QCoro::Task<void> accept(SessionDescription answer);

    PeerConnection* pc_;
    std::function<void(const QByteArray&)> send_;
};

}  // namespace corvane::rtc::test
