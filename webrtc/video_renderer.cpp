/*
 * Relays one track's frames to the UI. Each frame is stored, counted and emitted again, with a
 * resize notification first whenever its size changes.
 */
#include "webrtc/video_renderer.h"

#include "webrtc/media_stream.h"

namespace corvane::rtc {

VideoRenderer::VideoRenderer(QObject* parent) : QObject(parent) {}

void VideoRenderer::setTrack(MediaStreamTrack* track) {
    // Dropping the old connection first keeps a track switch from delivering frames from two
    // tracks.
    disconnect(connection_);
    track_ = track;
    if (track != nullptr) {
        connection_ = connect(track, &MediaStreamTrack::frameArrived, this, &VideoRenderer::onFrame);
    }
}

void VideoRenderer::onFrame(const QImage& frame) {
    frame_ = frame;
    ++frames_;
    if (frame.size() != size_) {
        size_ = frame.size();
        emit resized(size_.width(), size_.height());
    }
    emit frameReady(frame);
}

}  // namespace corvane::rtc
