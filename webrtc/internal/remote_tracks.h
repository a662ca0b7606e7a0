// The incoming video tracks of one peer connection and the frames that reach
// them. Main thread.
#pragma once

#include "webrtc/internal/frame_rate_meter.h"
#include "webrtc/internal/receiver_branch.h"
#include "webrtc/internal/signal_bridge.h"
#include "webrtc/internal/stats_convert.h"
#include "webrtc/peer_connection.h"

#include <QPointer>

namespace corvane::rtc::detail {

class RemoteTracks {
public:
    explicit RemoteTracks(QObject* owner) : owner_(owner) {}

    // Makes the track, its transceiver and its stream, children of the owner.
    // The stream id is the first part of the pad's `msid` ("<stream> <track>"),
    // else that of the transceiver's section in `remoteSdp`, else "default".
    TrackEvent add(std::shared_ptr<FrameSlot> slot, const QString& msid,
                   GObjectPtr<GstWebRTCRTPTransceiver> transceiver, const QString& remoteSdp);
    // Hands the newest frame of `slot` to its track.
    void deliverNewest(const std::shared_ptr<FrameSlot>& slot);
    // The first track's decoded rate since the previous call, and its size.
    std::optional<ReceivedVideoStats> stats(qint64 nowMs);

private:
    struct Track {
        QPointer<MediaStreamTrack> track;
        std::shared_ptr<FrameSlot> slot;
        FrameRateMeter rate;
    };
    QObject* owner_;
    QList<Track> tracks_;
};

}  // namespace corvane::rtc::detail
