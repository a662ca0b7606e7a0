// One remote-desktop session with one partner, seen from one side: the host
// offers its screen and the data channels, the controller answers. Owns the
// peer connection and the session's parts (data protocol, liveness, stats);
// features of their own (own video path, file transfer, clipboard) plug in
// through dataProtocol(). Main thread only.
//
// The owner keeps the session until its closed callback and drops it later
// (deleteLater), never inside the callback.
#pragma once

#include "app/core/observable.h"
#include "app/session/candidate_info.h"
#include "app/session/data_protocol.h"
#include "app/session/session_input.h"
#include "app/session/session_timers.h"
#include "app/session/stats_text.h"
#include "webrtc/media_types.h"
#include "webrtc/rtc_types.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace corvane {

namespace rtc {
class DataChannel;
class MediaStream;
class PeerConnection;
class RtpSender;
struct TrackEvent;
}  // namespace rtc

class IceConfig;
class ScreenCapture;
class SessionSignaling;

struct RtcSessionCallbacks {
    std::function<void(const QString&)> log;
    std::function<void()> closed;
    // Controller: the partner's video stream arrived (owned by the session's
    // peer connection; valid until the session closes).
    std::function<void(rtc::MediaStream*)> remoteStream;
    // Controller: closed for silence, with the reason.
    std::function<void(const QString&)> stalled;
    // A received file is complete: name, saved path.
    std::function<void(const QString&, const QString&)> fileReceived;
};

// Test-only: what a test replaces to drive the session.
struct RtcSessionEnvironment {
    SessionTimers* timers = nullptr;  // null: the real clock and timers
    IceConfig* ice = nullptr;         // null: IceConfig::instance()
    bool gatherLoopback = false;      // both peers on one machine without a route
    // The receiver of the partner's input; empty: injection into this desktop.
    std::function<std::unique_ptr<SessionInput>()> makeInput;
    ScreenCapture* capture = nullptr;  // null: ScreenCapture::instance()
    // The codecs this machine can send; empty: rtc::getSenderCapabilities.
    std::function<rtc::RtpCapabilities(const QString& kind)> senderCapabilities = {};
};

class RtcSession : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kHeartbeatInterval{2};
    static constexpr std::chrono::seconds kLivenessInterval{2};
    static constexpr std::chrono::seconds kSilenceLimit{10};
    static constexpr std::chrono::seconds kFirstContactLimit{45};

    RtcSession(bool isHost, QString partnerId, SessionSignaling& signaling, bool peerNativeVideo,
               bool peerWantsCursor, RtcSessionCallbacks callbacks,
               const RtcSessionEnvironment& environment = {});
    ~RtcSession() override;

    // Builds the peer connection and begins the session; the error text of a
    // failure (the caller logs it and closes the session).
    QCoro::Task<rtc::Status> start();
    // One negotiation message of the partner ("data" of its "signal").
    QCoro::Task<void> handleSignal(QJsonObject data);
    // Ends the session; a second call does nothing.
    QCoro::Task<void> close();

    // Controller: asks the host for a quality level / its statistics.
    void setQuality(const QString& level);
    void requestHostStats(bool on);
    // Controller: sends one input record (Part of the input protocol).
    void sendInput(const QJsonObject& event);
    // Controller: the receive statistics line; none without video.
    QCoro::Task<std::optional<QString>> videoStatsLine();

    bool isHost() const { return isHost_; }
    const QString& partnerId() const { return partnerId_; }
    bool isClosed() const { return closed_; }
    bool isStarted() const { return started_; }
    DataProtocol& dataProtocol() { return data_; }
    // Replaces the receiver of the partner's input (host).
    void setInput(std::unique_ptr<SessionInput> input);
    SessionInput& input() { return *input_; }
    rtc::PeerConnection* peerConnection() const { return pc_.get(); }
    const QString& level() const { return level_; }

    // The host's statistics text as last received ("sres").
    Observable<std::optional<QString>> hostStats{std::nullopt};

    // Parts the session runs on its own; public so that tests and the
    // statistics overlay can reach them.
    void _liveness();
    QCoro::Task<QString> _connectionPath();
    QCoro::Task<std::optional<QString>> _outboundStatsLine();
    void _setHostStats(bool on);
    // Host, standard video path: the codec setting, the sender's
    // degradation preference, a quality level ("q").
    void _preferCodec(const QString& codec);
    void _applyDegradation();
    void _applyQuality(const QString& level);
    QString _encodingLine() const;

private:
    void log(const QString& text) const;
    rtc::Configuration _configuration(const QJsonObject& ice) const;
    void _attachPeerHandlers();
    QCoro::Task<rtc::Status> _hostStartup();
    QCoro::Task<rtc::Status> _startStandardVideo();
    QList<rtc::RtpSender*> _videoSenders() const;
    void _onTrack(const rtc::TrackEvent& event);
    std::function<void(const QString&)> _sessionLog() const;
    void _controllerStartup();
    void _setUpData(rtc::DataChannel* channel);
    void _registerMessages();
    void _onInputMessage(const QString& text);
    void _onMoveMessage(const QString& text);
    void _onLocalCandidate(const rtc::IceCandidate& candidate);
    void _onConnectionState(rtc::PeerConnectionState state);
    QCoro::Task<void> _logConnectedPath();
    QCoro::Task<void> _handleSdp(QJsonObject data);
    QCoro::Task<void> _handleCandidate(QJsonObject data);
    QCoro::Task<void> _sendHostStats();
    // The connection's statistics; none without a connection, on error, or
    // when the session went away while they were gathered.
    QCoro::Task<std::optional<rtc::StatsReport>> _statsReport();
    void _recordActivity(bool fromPartnerMessage);
    double _seconds() const;

    const bool isHost_;
    const QString partnerId_;
    SessionSignaling& signaling_;
    const bool peerNativeVideo_;
    const bool peerWantsCursor_;
    RtcSessionCallbacks callbacks_;
    SessionTimers& timers_;
    IceConfig& ice_;
    ScreenCapture& capture_;
    const std::function<rtc::RtpCapabilities(const QString&)> senderCapabilities_;
    const bool gatherLoopback_;

    std::unique_ptr<rtc::PeerConnection> pc_;
    QPointer<rtc::DataChannel> inputChannel_;
    QPointer<rtc::DataChannel> moveChannel_;
    DataProtocol data_;
    std::unique_ptr<SessionInput> input_;

    bool remoteApplied_ = false;
    QList<rtc::IceCandidate> pendingCandidates_;
    QList<QJsonObject> queued_;
    bool started_ = false;
    bool closed_ = false;
    bool captureHeld_ = false;
    CandidateCounts myCandidates_;
    CandidateCounts partnerCandidates_;

    std::unique_ptr<RepeatingTimer> heartbeat_;
    std::unique_ptr<RepeatingTimer> liveness_;
    std::unique_ptr<RepeatingTimer> hostStatsTimer_;
    SteadyTime lastActivity_;
    bool gotAnything_ = false;

    QString level_ = QStringLiteral("auto");
    RateMeter inboundRate_;
    RateMeter outboundRate_;
    std::optional<SteadyTime> lastInputMessage_;
    std::optional<SteadyTime> lastMoveSent_;
};

}  // namespace corvane
