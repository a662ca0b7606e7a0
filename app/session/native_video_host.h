// Host, own video path: the plug-in captures and encodes the screen, each
// encoded frame goes out in chunks on the unordered "video" channel, the
// bitrate follows the partner's loss reports and the channel's queue, and the
// partner's own-video messages ("vinfo", "vkey", "vcur", "vrx", "vfail") are
// answered here. When the partner cannot show the picture ("vfail") this part
// stops and hands over to the standard path through the fallback callback.
// Main thread only.
#pragma once

#include "app/core/observable.h"
#include "app/session/native_bitrate.h"
#include "app/session/native_host_stats.h"
#include "app/session/native_packet_sender.h"
#include "app/session/session_log.h"
#include "app/session/session_timers.h"
#include "webrtc/rtc_types.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace corvane {

namespace rtc {
class DataChannel;
class PeerConnection;
}  // namespace rtc

class DataProtocol;
class VideoPacketSubscription;
struct VideoPacket;

struct NativeCaptureSettings {
    int frameRate = 30;  // the `frameRate` setting, clamped to 5..60 at start
    int monitor = 0;
    bool cursor = false;  // the partner wants the pointer drawn into the picture
};

class NativeVideoHost : public QObject {
public:
    static constexpr std::chrono::seconds kStatsInterval{1};
    static constexpr int kVideoRetransmits = 5;

    struct Links {
        SessionLog log;
        // A control message on the "data" channel.
        std::function<void(const QJsonObject&)> send;
        // The `hostingActive` setting.
        std::function<void(bool)> setHostingActive;
        // The own path stopped after "vfail": the standard path takes over.
        std::function<void()> fallback;
    };

    NativeVideoHost(SessionTimers& timers, Observable<std::optional<QString>>& nativeStats, Links links);
    ~NativeVideoHost() override;

    // `_startNativeCapture`: opens "video" on the connection and starts the
    // capture; the error text when it could not (the caller falls back).
    QCoro::Task<rtc::Status> start(rtc::PeerConnection& pc, NativeCaptureSettings settings);
    // After a failed start: everything this part began is taken back, errors ignored.
    void abandon();
    // Session close: stops the capture (a failure is logged) and clears `hostingActive`.
    QCoro::Task<void> stop();

    bool active() const { return active_; }
    // The partner's own-video messages go to this part from now on.
    void registerMessages(DataProtocol& data);
    // `_applyQuality` while the own path is active.
    void applyQuality(const QString& level);

private:
    void _halt();
    void _send(const VideoPacket& packet);
    QCoro::Task<void> _sendNativeHostStats();
    void _adaptBitrate();
    void _apply(const BitrateDecision& decision);
    void _fallbackToWebrtc();

    SessionTimers& timers_;
    Observable<std::optional<QString>>& nativeStats_;
    const Links links_;
    NativeBitrate bitrate_;
    NativeHostStats stats_;
    NativePacketSender sender_;
    bool active_ = false;
    bool closed_ = false;
    std::optional<QSize> size_;
    QPointer<rtc::DataChannel> channel_;
    std::unique_ptr<RepeatingTimer> statsTimer_;
    std::unique_ptr<VideoPacketSubscription> packets_;
};

}  // namespace corvane
