/*
 * Paints two soft radial glows behind a child widget, with their size and strength set by a step
 * that a frame clock moves forth and back. The clock callback turns its loop fraction into a step
 * and asks for a repaint only when that step changes. On each repaint, the cached layer is rebuilt
 * only if the widget size or the step differs from the ones it was built for; then just the dirty
 * rectangle is copied out. The glows are drawn into a small image and scaled up into the layer.
 */
#include "app/screens/glow_background.h"

#include <QEasingCurve>
#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

const QColor kBase(0x14, 0x16, 0x1c);
constexpr int kScaleDown = 4;

// A point given as an alignment (-1..1 on each axis) inside the size.
QPointF aligned(QSizeF size, double x, double y) {
    // x = -1 is the left edge and x = 1 the right; a width of 100 with x = -0.7 gives 50 × 0.3 =
    // 15.
    return {size.width() / 2 * (1 + x), size.height() / 2 * (1 + y)};
}

void paintGlow(QPainter& painter, QPointF centre, double radius, QColor colour, double reach) {
    QRadialGradient gradient(centre, radius);
    gradient.setColorAt(0, colour);
    // The colour fades out by the fraction reach of the radius, and the ring beyond it stays
    // transparent.
    gradient.setColorAt(reach, Qt::transparent);
    gradient.setColorAt(1, Qt::transparent);
    painter.fillRect(QRectF(0, 0, painter.device()->width(), painter.device()->height()), gradient);
}

}  // namespace

// Forth and back as one loop of two periods; the clock wakes twice per step.
GlowBackground::GlowBackground(QWidget* child, QWidget* parent)
    : QWidget(parent),
      clock_(this, std::chrono::milliseconds(2 * kPeriodMs), std::chrono::milliseconds(kPeriodMs / kSteps / 2),
             [this](double loop) {
                 // This folds the loop into 0→1→0; for example, loop 0.75 gives position 0.5.
                 const double position = loop <= 0.5 ? 2 * loop : 2 - 2 * loop;
                 // Position 0.5 with 20 steps rounds to step 10.
                 const int step = static_cast<int>(std::lround(position * kSteps));
                 if (step != step_) {
                     step_ = step;
                     update();
                 }
             }) {
    // The layer covers every pixel: the page behind is never painted.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
}

void GlowBackground::_makeLayer() {
    // Recording the step lets paintEvent tell that this layer is current.
    layerStep_ = step_;
    // The eased value v lies in 0..1 and scales the first glow's alpha and radius up and the
    // second glow's radius down.
    const double v = QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(double(step_) / kSteps);
    // expandedTo keeps the image at least 1×1, so a tiny or zero-size widget still gets a valid
    // image.
    const QSize small = (size() / kScaleDown).expandedTo({1, 1});
    const double side = std::min(small.width(), small.height());
    QImage image(small, QImage::Format_ARGB32_Premultiplied);
    image.fill(kBase);
    {
        QPainter painter(&image);
        QColor first(0x7c, 0x3a, 0xed);
        first.setAlphaF(0.10 + 0.10 * v);
        paintGlow(painter, aligned(small, -0.7, -0.9), (1.1 + 0.25 * v) * side, first, 0.6);
        QColor second(0x6d, 0x28, 0xd9);
        second.setAlphaF(0.12);
        paintGlow(painter, aligned(small, 0.95, 0.85), (0.9 + 0.25 * (1 - v)) * side, second, 0.55);
    }
    // The full-size pixmap is reallocated only when the widget size changes.
    if (layer_.size() != size()) {
        layer_ = QPixmap(size());
    }
    QPainter painter(&layer_);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(layer_.rect(), image);
}

void GlowBackground::paintEvent(QPaintEvent* event) {
    // Because layerStep_ starts at -1, the first paint always builds the layer.
    if (layer_.size() != size() || layerStep_ != step_) {
        _makeLayer();
    }
    QPainter painter(this);
    const QRect dirty = event->rect();
    painter.drawPixmap(dirty, layer_, dirty);
}

}  // namespace corvane
