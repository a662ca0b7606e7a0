#include "webrtc/internal/remote_tracks.h"

#include "webrtc/internal/rtp_private.h"
#include "webrtc/internal/sdp_text.h"
#include "webrtc/internal/track_private.h"

#include <QDateTime>
#include <QUuid>

namespace corvane::rtc::detail {

TrackEvent RemoteTracks::add(std::shared_ptr<FrameSlot> slot, const QString& msid,
                             GObjectPtr<GstWebRTCRTPTransceiver> gstTransceiver, const QString& remoteSdp) {
    auto priv = std::make_unique<MediaStreamTrack::Private>();
    priv->id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    priv->remote = true;
    auto* track = new MediaStreamTrack(std::move(priv), owner_);
    tracks_.append(Track{track, std::move(slot), FrameRateMeter(QDateTime::currentMSecsSinceEpoch())});

    auto transceiverPriv = std::make_unique<RtpTransceiver::Private>();
    transceiverPriv->transceiver = std::move(gstTransceiver);
    auto* transceiver = new RtpTransceiver(std::move(transceiverPriv), owner_);

    QString streamId = msid.section(u' ', 0, 0);
    if (streamId.isEmpty()) {
        streamId = streamIdOf(remoteSdp, transceiver->mid());
    }
    auto* stream = new MediaStream(streamId.isEmpty() ? QStringLiteral("default") : streamId, {track}, owner_);
    return TrackEvent{track, {stream}, transceiver};
}

void RemoteTracks::deliverNewest(const std::shared_ptr<FrameSlot>& slot) {
    QImage frame;
    {
        std::lock_guard lock(slot->mutex);
        frame = std::move(slot->latest);
        slot->latest = QImage();
        slot->posted = false;
    }
    for (const Track& remote : tracks_) {
        if (remote.slot == slot && remote.track && !frame.isNull()) {
            remote.track->internals()->frameSize = frame.size();
            emit remote.track->frameArrived(frame);
        }
    }
}

std::optional<ReceivedVideoStats> RemoteTracks::stats(qint64 nowMs) {
    if (tracks_.isEmpty()) {
        return std::nullopt;
    }
    Track& first = tracks_.first();
    const double rate = first.rate.read(first.slot->frames.load(), nowMs);
    if (!first.track) {
        return std::nullopt;
    }
    return ReceivedVideoStats{rate, first.track->frameSize()};
}

}  // namespace corvane::rtc::detail
