// Shows a video track: frames reach the UI as images on the main thread, with
// the current video size and a notification when it changes.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>

namespace corvane::rtc {

class MediaStreamTrack;

class VideoRenderer : public QObject {
    Q_OBJECT
public:
    explicit VideoRenderer(QObject* parent = nullptr);

    // Renders this track from now on (nullptr: none). The renderer does not
    // own the track.
    void setTrack(MediaStreamTrack* track);
    MediaStreamTrack* track() const { return track_; }

    int videoWidth() const { return size_.width(); }
    int videoHeight() const { return size_.height(); }
    QImage currentFrame() const { return frame_; }
    quint64 framesRendered() const { return frames_; }

signals:
    void frameReady(const QImage& frame);
    void resized(int width, int height);

private:
    void onFrame(const QImage& frame);

    QPointer<MediaStreamTrack> track_;
    QMetaObject::Connection connection_;
    QImage frame_;
    QSize size_;
    quint64 frames_ = 0;
};

}  // namespace corvane::rtc
