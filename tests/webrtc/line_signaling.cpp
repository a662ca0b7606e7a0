#include "line_signaling.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace corvane::rtc::test {

LineSignaling::LineSignaling(PeerConnection* pc, std::function<void(const QByteArray&)> send)
    : QObject(pc), pc_(pc), send_(std::move(send)) {
    connect(pc, &PeerConnection::iceCandidate, this, [this](const IceCandidate& c) {
        QJsonObject o{{QStringLiteral("type"), QStringLiteral("candidate")},
                      {QStringLiteral("candidate"), c.candidate},
                      {QStringLiteral("sdpMid"), c.sdpMid},
                      {QStringLiteral("sdpMLineIndex"), c.sdpMLineIndex.value_or(0)}};
        send_(QJsonDocument(o).toJson(QJsonDocument::Compact));
    });
}

void LineSignaling::startOffer() {
    offer();
}

QCoro::Task<void> LineSignaling::offer() {
    const auto created = co_await pc_->createOffer();
    if (!created.ok()) {
        emit failed(created.error);
        co_return;
    }
    const Status set = co_await pc_->setLocalDescription(created.value);
    if (!set.ok()) {
        emit failed(set.error);
        co_return;
    }
    send_(QJsonDocument(QJsonObject{{QStringLiteral("type"), created.value.type},
                                    {QStringLiteral("sdp"), created.value.sdp}})
              .toJson(QJsonDocument::Compact));
}

QCoro::Task<void> LineSignaling::answer(SessionDescription offerDescription) {
    const Status remote = co_await pc_->setRemoteDescription(offerDescription);
    if (!remote.ok()) {
        emit failed(remote.error);
        co_return;
    }
    const auto created = co_await pc_->createAnswer();
    if (!created.ok()) {
        emit failed(created.error);
        co_return;
    }
    const Status local = co_await pc_->setLocalDescription(created.value);
    if (!local.ok()) {
        emit failed(local.error);
        co_return;
    }
    send_(QJsonDocument(QJsonObject{{QStringLiteral("type"), created.value.type},
                                    {QStringLiteral("sdp"), created.value.sdp}})
              .toJson(QJsonDocument::Compact));
}

QCoro::Task<void> LineSignaling::accept(SessionDescription answerDescription) {
    const Status remote = co_await pc_->setRemoteDescription(answerDescription);
    if (!remote.ok()) {
        emit failed(remote.error);
    }
}

void LineSignaling::handleLine(const QByteArray& line) {
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    const QString type = o.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("offer")) {
        answer({type, o.value(QStringLiteral("sdp")).toString()});
    } else if (type == QLatin1String("answer")) {
        accept({type, o.value(QStringLiteral("sdp")).toString()});
    } else if (type == QLatin1String("candidate")) {
        pc_->addIceCandidate({o.value(QStringLiteral("candidate")).toString(),
                              o.value(QStringLiteral("sdpMid")).toString(),
                              o.value(QStringLiteral("sdpMLineIndex")).toInt()});
    } else if (!line.trimmed().isEmpty()) {
        emit failed(QStringLiteral("unknown signaling line"));
    }
}

}  // namespace corvane::rtc::test
