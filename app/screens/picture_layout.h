// Where the remote picture sits in the session screen's picture area and how
// a pointer position maps to the fractions 0..1 that input records carry.
#pragma once

#include <QPointF>
#include <QSize>
#include <QSizeF>
#include <optional>

namespace corvane {

// In cycling order.
enum class ScaleMode { Auto, FitWindow, Original };

ScaleMode nextScaleMode(ScaleMode mode);

class PictureLayout {
public:
    // Remote picture size in pixels; an empty size while unknown.
    void setVideoSize(QSize size) { video_ = size; }
    // The picture area's last layout size.
    void setViewport(QSizeF size) { viewport_ = size; }
    void setMode(ScaleMode mode) { mode_ = mode; }

    QSize videoSize() const { return video_; }
    bool videoKnown() const { return video_.width() > 0 && video_.height() > 0; }
    ScaleMode mode() const { return mode_; }

    // auto: fit but never enlarge; fitWindow: fit; original: 1. 1 while the
    // picture size is unknown.
    double scaleFor(QSizeF area) const;
    // The laid-out picture size in the current viewport.
    QSizeF pictureSize() const;
    // The area scrolls only when the picture exceeds it by more than half a pixel.
    bool scrolls() const;

    // A position relative to the picture's top-left corner as fractions, when
    // it lies on the picture (edges included); it becomes the last position.
    std::optional<QPointF> normalize(QPointF position);
    // The position clamped onto the picture; the last position while
    // nothing is laid out.
    QPointF normalizeClamped(QPointF position) const;

    static constexpr double kScrollTolerance = 0.5;

private:
    std::optional<QSizeF> _laidOut() const;

    QSize video_;
    std::optional<QSizeF> viewport_;
    ScaleMode mode_ = ScaleMode::Auto;
    QPointF lastPosition_{0, 0};
};

}  // namespace corvane
