// Host, standard video path: the shared screen capture sent as a WebRTC
// track, and what the session sets on its sender: the codec preference, the
// degradation preference and the quality level the controller asks for.
// The own video path has a part of its own beside this one; HostVideo picks
// one of them at host start-up. Main thread only.
#pragma once

#include "app/host/screen_capture.h"
#include "app/session/session_log.h"
#include "webrtc/media_types.h"
#include "webrtc/rtc_types.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace corvane {

namespace rtc {
class PeerConnection;
class RtpSender;
}  // namespace rtc

class StandardVideo : public QObject {
public:
    // The codecs this machine can send, by kind ("video").
    using Capabilities = std::function<rtc::RtpCapabilities(const QString& kind)>;

    StandardVideo(ScreenCapture& capture, Capabilities senderCapabilities, SessionLog log);

    // Takes a lease on the shared capture and sends its tracks on `pc`.
    QCoro::Task<rtc::Status> start(rtc::PeerConnection& pc);
    // While the own video path carries the picture: a video section without
    // a track in the first offer, which start() fills if the session falls
    // back later, so that the renegotiation changes no section. webrtcbin
    // 1.22 crashes on a video section added to a bundle that began with the
    // data channels, and refuses a change of a section's direction.
    // The section offers `codec` (the setting) first: its answer settles
    // the codec for good.
    rtc::Status reserve(rtc::PeerConnection& pc, const QString& codec);
    // Gives the capture back; a capture that is still starting is given back
    // when it arrives.
    void stop();

    // The codec setting ("auto": WebRTC's choice).
    void preferCodec(const QString& codec);
    void applyDegradation();
    // "high", "medium", "low"; anything else is "auto".
    void applyQuality(const QString& level);
    // The encoding part of the host's statistics line.
    QString encodingLine() const;
    // The level last applied.
    const QString& level() const { return level_; }

private:
    QList<rtc::RtpSender*> _videoSenders() const;
    // The codecs with `codec` first; none for "auto" or without codecs,
    // empty when `codec` is not among them.
    std::optional<QList<rtc::RtpCodecCapability>> _codecOrder(const QString& codec) const;

    ScreenCapture& capture_;
    const Capabilities senderCapabilities_;
    SessionLog log_;
    rtc::PeerConnection* pc_ = nullptr;
    ScreenCapture::Lease lease_;
    bool stopped_ = false;
    QString level_ = QStringLiteral("auto");
};

}  // namespace corvane
