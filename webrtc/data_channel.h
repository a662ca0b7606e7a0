// One SCTP data channel of a PeerConnection (W3C RTCDataChannel).
//
// Created by PeerConnection::createDataChannel or announced by the partner
// through PeerConnection::dataChannel; owned by its peer connection. All
// calls and signals on the Qt main thread.
#pragma once

#include "webrtc/rtc_types.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace corvane::rtc {

class DataChannel : public QObject {
    Q_OBJECT
public:
    class Private;
    // Built by the peer connection only (Private is internal to the layer).
    DataChannel(std::unique_ptr<Private> d, QObject* parent);
    ~DataChannel() override;
    // Internal to the layer.
    Private* internals() const { return d.get(); }

    QString label() const;
    QString protocol() const;
    bool ordered() const;
    std::optional<int> maxRetransmits() const;
    std::optional<int> maxPacketLifeTime() const;
    std::optional<int> id() const;
    DataChannelState readyState() const;

    // Bytes queued by send() and not yet handed to the network.
    quint64 bufferedAmount() const;
    quint64 bufferedAmountLowThreshold() const;
    void setBufferedAmountLowThreshold(quint64 bytes);

    // Fails (and sends nothing) unless the channel is open.
    Status send(const QString& text);
    Status send(const QByteArray& binary);

    void close();

signals:
    void opened();
    void closed();
    void errorOccurred(const QString& message);
    void textMessage(const QString& text);
    void binaryMessage(const QByteArray& data);
    // bufferedAmount fell to or below the low threshold.
    void bufferedAmountLow();

private:
    std::unique_ptr<Private> d;
};

}  // namespace corvane::rtc
