/*
 * MediaStreamTrack is a QObject front over its Private: the getters read it, and stop ends the
 * track once. MediaStream holds a list of track pointers and does not own them.
 */
#include "webrtc/media_stream.h"

#include "webrtc/internal/track_private.h"

namespace corvane::rtc {

MediaStreamTrack::MediaStreamTrack(std::unique_ptr<Private> priv, QObject* parent)
    : QObject(parent), d(std::move(priv)) {}

MediaStreamTrack::~MediaStreamTrack() = default;

QString MediaStreamTrack::kind() const { return QStringLiteral("video"); }
QString MediaStreamTrack::id() const { return d->id; }
QString MediaStreamTrack::label() const { return d->label; }
bool MediaStreamTrack::remote() const { return d->remote; }
TrackState MediaStreamTrack::readyState() const { return d->state; }
QSize MediaStreamTrack::frameSize() const { return d->frameSize; }

void MediaStreamTrack::stop() {
    // Makes stop idempotent, so ended is emitted only once.
    if (d->state == TrackState::Ended) {
        return;
    }
    d->state = TrackState::Ended;
    if (d->source) {
        // This stops the capture itself, so every consumer of the shared source gets
        // end-of-stream, not only this track's.
        d->source->stop();
        d->source.reset();
    }
    emit ended();
}

MediaStream::MediaStream(QString id, QList<MediaStreamTrack*> tracks, QObject* parent)
    : QObject(parent), id_(std::move(id)), tracks_(std::move(tracks)) {}

QList<MediaStreamTrack*> MediaStream::getVideoTracks() const {
    QList<MediaStreamTrack*> out;
    for (MediaStreamTrack* t : tracks_) {
        // kind() is always "video", so every track is returned.
        if (t->kind() == QLatin1String("video")) {
            out << t;
        }
    }
    return out;
}

void MediaStream::addTrack(MediaStreamTrack* track) {
    // Adding a track that is already in the list does nothing.
    if (!tracks_.contains(track)) {
        tracks_ << track;
    }
}

}  // namespace corvane::rtc
