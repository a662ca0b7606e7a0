// Media streams and tracks (W3C MediaStream / MediaStreamTrack), video only.
//
// Local tracks come from getDisplayMedia and may be sent by several peer
// connections at once; remote tracks belong to the peer connection that
// received them. Main thread only.
#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <memory>

namespace corvane::rtc {

enum class TrackState { Live, Ended };

class MediaStreamTrack : public QObject {
    Q_OBJECT
public:
    class Private;  // internal to the layer
    MediaStreamTrack(std::unique_ptr<Private> d, QObject* parent);
    ~MediaStreamTrack() override;

    QString kind() const;  // "video"
    QString id() const;
    QString label() const;
    bool remote() const;
    TrackState readyState() const;
    // Size of the frames: the captured area for local tracks, the last
    // decoded frame for remote ones (empty before the first).
    QSize frameSize() const;

    // Ends the track for good: a local capture stops, senders send nothing.
    void stop();

    Private* internals() const { return d.get(); }

signals:
    void ended();
    // Remote tracks: a decoded frame (the newest one; older ones that the
    // main thread had no time for are dropped).
    void frameArrived(const QImage& frame);

private:
    std::unique_ptr<Private> d;
};

class MediaStream : public QObject {
    Q_OBJECT
public:
    MediaStream(QString id, QList<MediaStreamTrack*> tracks, QObject* parent = nullptr);

    QString id() const { return id_; }
    QList<MediaStreamTrack*> getTracks() const { return tracks_; }
    QList<MediaStreamTrack*> getVideoTracks() const;
    void addTrack(MediaStreamTrack* track);

private:
    QString id_;
    QList<MediaStreamTrack*> tracks_;
};

}  // namespace corvane::rtc
