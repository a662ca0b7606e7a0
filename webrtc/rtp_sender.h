// Senders and transceivers of a PeerConnection (W3C RTCRtpSender and
// RTCRtpTransceiver). Owned by their peer connection; main thread only.
#pragma once

#include "webrtc/media_types.h"
#include "webrtc/rtc_types.h"

#include <QObject>
#include <memory>

namespace corvane::rtc {

class MediaStreamTrack;

// Codecs that can really be sent: an encoder and an RTP payloader for it are
// installed. Only "video" has any.
RtpCapabilities getSenderCapabilities(const QString& kind);

class RtpSender : public QObject {
    Q_OBJECT
public:
    class Private;  // internal to the layer
    RtpSender(std::unique_ptr<Private> d, QObject* parent);
    ~RtpSender() override;

    MediaStreamTrack* track() const;
    RtpParameters getParameters() const;
    // Applied at once to the encoder (bitrate), the frame-rate limiter, the
    // scaler and the valve (active) of this sender.
    Status setParameters(const RtpParameters& parameters);

    Private* internals() const { return d.get(); }

private:
    std::unique_ptr<Private> d;
};

class RtpTransceiver : public QObject {
    Q_OBJECT
public:
    class Private;  // internal to the layer
    RtpTransceiver(std::unique_ptr<Private> d, QObject* parent);
    ~RtpTransceiver() override;

    QString mid() const;
    QString kind() const;             // "video"
    QString direction() const;        // "sendonly", "recvonly", ...
    // nullptr for receive-only transceivers and for a reserved section
    // (PeerConnection::addTransceiver) until its track comes.
    RtpSender* sender() const;
    // The first codec is sent; each must be in getSenderCapabilities. Takes
    // effect for the next offer, so call it before negotiating. A reserved
    // section offers the codecs in this order, and its answer settles the
    // codec its track is sent with.
    Status setCodecPreferences(const QList<RtpCodecCapability>& codecs);
    // The codec this transceiver sends with (empty when it only receives).
    QString sendingCodec() const;

    Private* internals() const { return d.get(); }

private:
    std::unique_ptr<Private> d;
};

}  // namespace corvane::rtc
