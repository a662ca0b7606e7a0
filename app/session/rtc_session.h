// One remote-desktop session with one partner, seen from one side: the host
// offers its screen and the data channels, the controller answers. The
// coordinator of the session's parts, each with one job: the negotiation,
// the host's standard video, the own video path of either side, the host's
// choice between the two, the input relay, the liveness watch, the
// statistics texts and the "data" channel's protocol, through which features
// of their own (file transfer, clipboard) plug in. Owns the peer connection. Main thread only.
//
// The owner keeps the session until its closed callback and drops it later
// (deleteLater), never inside the callback.
#pragma once

#include "app/core/observable.h"
#include "app/session/clipboard_sync.h"
#include "app/session/data_protocol.h"
#include "app/session/file_transfer.h"
#include "app/session/host_video.h"
#include "app/session/input_relay.h"
#include "app/session/remote_files.h"
#include "app/session/native_video_controller.h"
#include "app/session/native_video_host.h"
#include "app/session/session_input.h"
#include "app/session/session_liveness.h"
#include "app/session/session_negotiation.h"
#include "app/session/session_stats.h"
#include "app/session/session_timers.h"
#include "app/session/standard_video.h"
#include "webrtc/media_types.h"
#include "webrtc/rtc_types.h"

#include <QJsonObject>
#include <QObject>
#include <QSize>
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
struct TrackEvent;
}  // namespace rtc

class IceConfig;
class ScreenCapture;
class SessionSignaling;
class SystemClipboard;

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

// What the session reads of the settings.
struct RtcSessionSettings {
    // Host, standard path: the codec to prefer ("auto": WebRTC's choice).
    QString videoCodec = QStringLiteral("auto");
    // Host: while true the partner's input is discarded unread; asked at every record.
    std::function<bool()> viewOnly = [] { return false; };
    // Both sides: whether clipboard text travels; asked at every poll and "clip".
    std::function<bool()> clipboardSync = [] { return true; };
    // Host: "native" tries the own video path first when the partner can take it.
    QString videoEngine = QStringLiteral("native");
    int frameRate = 30;
    int monitorIndex = 0;
    // Host: the `hostingActive` setting, set while the own video path captures.
    std::function<void(bool)> setHostingActive = [](bool) {};
    // Controller: the `showRemoteCursor` setting, watched while the own video
    // path plays; null: it never changes.
    Observable<bool>* showRemoteCursor = nullptr;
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
    SystemClipboard* clipboard = nullptr;  // null: SystemClipboard::application()
};

class RtcSession : public QObject {
    Q_OBJECT
public:
    RtcSession(bool isHost, QString partnerId, SessionSignaling& signaling, bool peerNativeVideo,
               bool peerWantsCursor, RtcSessionCallbacks callbacks, RtcSessionSettings settings,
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
    // Controller: sends one input record, its text exactly as written.
    void sendInput(const QString& record);
    // Controller: the receive statistics line; none without video.
    QCoro::Task<std::optional<QString>> videoStatsLine();

    bool isHost() const { return isHost_; }
    const QString& partnerId() const { return partnerId_; }
    bool isClosed() const { return closed_; }
    bool isStarted() const { return negotiation_.isOpen(); }
    DataProtocol& dataProtocol() { return data_; }
    // Replaces the receiver of the partner's input (host).
    void setInput(std::unique_ptr<SessionInput> input) { input_.setInput(std::move(input)); }
    rtc::PeerConnection* peerConnection() const { return pc_.get(); }
    // The quality level last applied on the host's standard path.
    const QString& level() const { return video_.level(); }
    SessionStats& stats() { return stats_; }

    // Files: sending either way (dest: the full target path on the partner's
    // side, may be empty) and, for the controller, the host's file system.
    QCoro::Task<rtc::Status> sendFile(QString path, QString dest = {});
    void cancelTransfer() { transfer_.cancelTransfer(); }
    QCoro::Task<QJsonObject> listRemote(std::optional<QString> path);
    QCoro::Task<bool> getRemote(QString path, QString dest);
    QCoro::Task<bool> deleteRemote(QString path);
    QCoro::Task<bool> renameRemote(QString from, QString to);
    Observable<std::optional<QString>>& transferLabel() { return transfer_.progress.label; }
    Observable<std::optional<double>>& transferProgress() { return transfer_.progress.progress; }
    Observable<qint64>& transferSpeed() { return transfer_.progress.speed; }

    // The host's statistics text as last received ("sres").
    Observable<std::optional<QString>> hostStats{std::nullopt};
    // The file manager's folders last shown in this session (none: drives).
    std::optional<QString> lastLocalPath;
    std::optional<QString> lastRemotePath;
    // The own video path: the decoder's texture and picture size (controller)
    // and the path's statistics text (both sides).
    Observable<std::optional<int64_t>> nativeTexture{std::nullopt};
    Observable<std::optional<QSize>> nativeSize{std::nullopt};
    Observable<std::optional<QString>> nativeStats{std::nullopt};
    // True while the own video path carries the picture.
    bool nativeVideoActive() const { return nativeHost_.active() || nativeController_.active(); }

private:
    void log(const QString& text) const { log_(text); }
    void _registerMessages();
    QCoro::Task<rtc::Status> _hostStartup();
    void _controllerStartup();
    void _onDataChannel(rtc::DataChannel* channel);
    void _onTrack(const rtc::TrackEvent& event);
    void _onConnectionState(rtc::PeerConnectionState state);
    void _onStalled(const QString& reason);

    const bool isHost_;
    const QString partnerId_;
    SessionSignaling& signaling_;
    const RtcSessionCallbacks callbacks_;
    const RtcSessionSettings settings_;
    const SessionLog log_;
    SessionTimers& timers_;
    IceConfig& ice_;
    const bool gatherLoopback_;
    bool closed_ = false;

    // Declared before the parts, which use it until they are gone.
    std::unique_ptr<rtc::PeerConnection> pc_;
    DataProtocol data_;
    SessionNegotiation negotiation_;
    StandardVideo video_;
    InputRelay input_;
    SessionLiveness liveness_;
    SessionStats stats_;
    ClipboardSync clipboard_;
    FileTransfer transfer_;
    RemoteFiles remoteFiles_;
    NativeVideoHost nativeHost_;
    HostVideo hostVideo_;
    NativeVideoController nativeController_;
};

}  // namespace corvane
