// Host: which of the two video paths carries the picture. The own path goes
// first when the engine setting asks for it and the partner can show it; the
// standard path (a WebRTC track) otherwise, and again later when the partner
// reports that it cannot show the own path ("vfail"). The quality level the
// controller asks for goes to whichever path is active. Main thread only.
#pragma once

#include "app/session/native_video_host.h"
#include "app/session/session_log.h"
#include "webrtc/rtc_types.h"

#include <QObject>
#include <QString>
#include <functional>

#include <qcoro/qcorotask.h>

namespace corvane {

namespace rtc {
class PeerConnection;
}  // namespace rtc

class SessionNegotiation;
class StandardVideo;

struct HostVideoChoice {
    QString engine = QStringLiteral("native");  // the `videoEngine` setting
    QString codec = QStringLiteral("auto");     // the standard path's preferred codec
    bool peerNativeVideo = false;                // the partner can show the own path
    NativeCaptureSettings capture;
};

class HostVideo : public QObject {
public:
    // The two paths and the negotiation belong to the session and outlive
    // this part; `closed` tells whether the session ended meanwhile.
    HostVideo(StandardVideo& standard, NativeVideoHost& own, SessionNegotiation& negotiation, HostVideoChoice choice,
              std::function<bool()> closed, SessionLog log);

    // Starts the picture on one path before the first offer; the error text
    // when the standard path could not start (the own path's failures fall
    // back to the standard path and are only logged).
    QCoro::Task<rtc::Status> start(rtc::PeerConnection& pc);
    // What the sender needs before the offer goes out / once it is answered.
    void beforeOffer();
    void afterOffer();
    // The partner cannot show the own path: the standard path takes over,
    // offered anew. Errors are logged.
    QCoro::Task<void> fallBack(rtc::PeerConnection* pc);
    void applyQuality(const QString& level);

private:
    QCoro::Task<bool> _startOwnPath(rtc::PeerConnection& pc);

    StandardVideo& standard_;
    NativeVideoHost& own_;
    SessionNegotiation& negotiation_;
    const HostVideoChoice choice_;
    const std::function<bool()> closed_;
    const SessionLog log_;
};

}  // namespace corvane
