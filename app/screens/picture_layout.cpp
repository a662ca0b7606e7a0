/*
 * Computes the remote picture's laid-out size from the video size, the viewport and the scale
 * mode, and turns positions into picture fractions. normalize stores each accepted position, which
 * normalizeClamped returns when nothing can be laid out.
 */
#include "app/screens/picture_layout.h"

#include <algorithm>

namespace corvane {

ScaleMode nextScaleMode(ScaleMode mode) {
    switch (mode) {
    case ScaleMode::Auto: return ScaleMode::FitWindow;
    case ScaleMode::FitWindow: return ScaleMode::Original;
    case ScaleMode::Original: return ScaleMode::Auto;
    }
    return ScaleMode::Auto;
}

double PictureLayout::scaleFor(QSizeF area) const {
    if (!videoKnown()) {
        return 1;
    }
    // The fit scale is the smaller axis ratio: a 1920x1080 video in a 960x720 area gives min(0.5,
    // 0.667) = 0.5, which Auto keeps and which Auto would cap at 1 for a larger area.
    const double fit = std::min(area.width() / video_.width(), area.height() / video_.height());
    switch (mode_) {
    case ScaleMode::Original: return 1;
    case ScaleMode::FitWindow: return fit;
    case ScaleMode::Auto: return std::min(fit, 1.0);
    }
    return 1;
}

QSizeF PictureLayout::pictureSize() const {
    const double s = scaleFor(viewport_.value_or(QSizeF()));
    return QSizeF(video_.width() * s, video_.height() * s);
}

bool PictureLayout::scrolls() const {
    // Without a viewport there is nothing to scroll, whatever the mode.
    if (!videoKnown() || !viewport_) {
        return false;
    }
    const QSizeF picture = pictureSize();
    return picture.width() - viewport_->width() > kScrollTolerance ||
           picture.height() - viewport_->height() > kScrollTolerance;
}

std::optional<QSizeF> PictureLayout::_laidOut() const {
    if (!videoKnown() || !viewport_) {
        return std::nullopt;
    }
    const QSizeF picture = pictureSize();
    // The negated comparisons reject NaN as well as zero and negative sizes.
    if (!(picture.width() > 0) || !(picture.height() > 0)) {
        return std::nullopt;
    }
    return picture;
}

std::optional<QPointF> PictureLayout::normalize(QPointF position) {
    const auto picture = _laidOut();
    if (!picture) {
        return std::nullopt;
    }
    const double nx = position.x() / picture->width();
    const double ny = position.y() / picture->height();
    // Edges count as on the picture: x equal to the width gives 1.
    if (nx < 0 || nx > 1 || ny < 0 || ny > 1) {
        return std::nullopt;
    }
    lastPosition_ = QPointF(nx, ny);
    return lastPosition_;
}

QPointF PictureLayout::normalizeClamped(QPointF position) const {
    const auto picture = _laidOut();
    if (!picture) {
        return lastPosition_;
    }
    return QPointF(std::clamp(position.x() / picture->width(), 0.0, 1.0),
                   std::clamp(position.y() / picture->height(), 0.0, 1.0));
}

}  // namespace corvane
