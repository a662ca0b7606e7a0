// Browser-style peer connection over GStreamer's webrtcbin.
//
// Every method is called on the Qt main thread and every signal is emitted
// there. Operations that wait for GStreamer have the configured time limit
// and fail with a readable message instead of hanging; after close() they
// fail at once.
#pragma once

#include "webrtc/media_types.h"
#include "webrtc/rtc_types.h"

#include <QObject>
#include <QString>
#include <memory>

#include <qcoro/qcorotask.h>

namespace corvane::rtc {

class DataChannel;
class MediaStream;
class MediaStreamTrack;
class RtpSender;
class RtpTransceiver;

// An incoming media track, the streams it belongs to and its transceiver.
struct TrackEvent {
    MediaStreamTrack* track = nullptr;
    QList<MediaStream*> streams;
    RtpTransceiver* transceiver = nullptr;
};

class PeerConnection : public QObject {
    Q_OBJECT
public:
    class Private;  // internal to the layer
    explicit PeerConnection(const Configuration& configuration, QObject* parent = nullptr);
    ~PeerConnection() override;

    // Empty when the connection was built; otherwise why it could not be (the
    // operations then fail with this text).
    QString initError() const;

    // GStreamer pipelines of this process not yet released, closing ones
    // included (a closed connection lets its goodbye reach the partner for
    // a fraction of a second before it releases everything).
    static int liveEngineCount();

    QCoro::Task<Result<SessionDescription>> createOffer();
    QCoro::Task<Result<SessionDescription>> createAnswer();
    // The SDP text is used as given, so rewritten descriptions work.
    QCoro::Task<Status> setLocalDescription(SessionDescription description);
    QCoro::Task<Status> setRemoteDescription(SessionDescription description);
    // Accepted before or after the remote description; earlier ones are kept
    // until it is set. An empty candidate text marks the end of candidates.
    QCoro::Task<Status> addIceCandidate(IceCandidate candidate);
    QCoro::Task<Result<StatsReport>> getStats();

    // The channel belongs to this connection (QObject child); nullptr on error
    // with the reason in *error.
    DataChannel* createDataChannel(const QString& label, const DataChannelInit& init = {},
                                   QString* error = nullptr);

    // Sends a local video track (from getDisplayMedia) with the first
    // available codec: in a sending section of addTransceiver that has been
    // negotiated and has no track yet, else in a new send-only section.
    Result<RtpSender*> addTrack(MediaStreamTrack* track, const QStringList& streamIds = {});
    // Reserves a "video" section, offered with `direction` and every codec
    // this side can send, for a track that comes after the first
    // negotiation: the renegotiation then changes no section. webrtcbin 1.22
    // crashes on a video section added to a bundle that began with the data
    // channels, and cannot change a negotiated section's direction, so a
    // section that is to send is reserved as sending (without a track it
    // sends nothing). Its sender() is nullptr until addTrack fills it.
    Result<RtpTransceiver*> addTransceiver(const QString& kind, RtpTransceiverDirection direction);
    QList<RtpTransceiver*> getTransceivers() const;
    QList<RtpSender*> getSenders() const;

    std::optional<SessionDescription> localDescription() const;
    std::optional<SessionDescription> remoteDescription() const;
    SignalingState signalingState() const;
    IceConnectionState iceConnectionState() const;
    IceGatheringState iceGatheringState() const;
    PeerConnectionState connectionState() const;

    // Ends the connection: every channel closes, every GStreamer element,
    // thread and socket of this connection is released. Safe to call twice.
    void close();

signals:
    void iceCandidate(const corvane::rtc::IceCandidate& candidate);
    void iceGatheringStateChanged(corvane::rtc::IceGatheringState state);
    void iceConnectionStateChanged(corvane::rtc::IceConnectionState state);
    void connectionStateChanged(corvane::rtc::PeerConnectionState state);
    void signalingStateChanged(corvane::rtc::SignalingState state);
    // A channel announced by the partner; it is open already.
    void dataChannel(corvane::rtc::DataChannel* channel);
    // An incoming media track; frames follow through its frameArrived signal.
    void track(const corvane::rtc::TrackEvent& event);
    // A GStreamer error that is not the result of one operation.
    void errorOccurred(const QString& message);

private:
    std::unique_ptr<Private> d;
};

}  // namespace corvane::rtc
