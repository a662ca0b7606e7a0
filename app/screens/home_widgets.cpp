/*
 * Paints the three small home screen widgets. PresenceLamp runs an endless animation of t from 0
 * to 1 and back when lit and repaints at each value; an unlit lamp has no animation. SpinnerRing
 * turns its clock's turn fraction into an angle snapped to twelve steps. Notice stays hidden until
 * showText places it, raises it and starts a single-shot hide timer.
 */
#include "app/screens/home_widgets.h"

#include <QPainter>
#include <QPainterPath>

namespace corvane {

PresenceLamp::PresenceLamp(bool lit, QWidget* parent) : QWidget(parent), lit_(lit) {
    setObjectName(QStringLiteral("presenceLamp"));
    setFixedSize(sizeHint());
    if (!lit_) {
        return;
    }
    pulse_.setStartValue(0.0);
    pulse_.setEndValue(1.0);
    pulse_.setDuration(kCycleMs);
    // -1 loops forever.
    pulse_.setLoopCount(-1);
    // Forth and back: the direction turns at each end of the cycle.
    connect(&pulse_, &QVariantAnimation::currentLoopChanged, this, [this] {
        pulse_.setDirection(pulse_.direction() == QAbstractAnimation::Forward
                                ? QAbstractAnimation::Backward
                                : QAbstractAnimation::Forward);
    });
    // Each animated value is stored in t_ and triggers a repaint.
    connect(&pulse_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        t_ = value.toDouble();
        update();
    });
    pulse_.start();
}

void PresenceLamp::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // For the 18 px widget, rect().center() is (8, 8); adding 0.5 gives 8.5, the exact middle.
    const QPointF centre = rect().center() + QPointF(0.5, 0.5);
    const double dot = 4.0;
    if (!lit_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x6b, 0x70, 0x7d));
        painter.drawEllipse(centre, dot, dot);
        return;
    }
    // Glow: opacity 0.4 + 0.6t, spread 1 + 2t, blur 6 + 8t (drawn as a soft
    // radial gradient that fits the widget).
    const double opacity = 0.4 + 0.6 * t_;
    const double spread = 1 + 2 * t_;
    const double blur = 6 + 8 * t_;
    // In the 18 px widget, t = 0 gives min(4 + 1 + 3, 9) = 8, and t = 1 gives min(4 + 3 + 7, 9) =
    // 9, so the widget edge clips the full glow.
    const double radius = std::min(dot + spread + blur / 2, width() / 2.0);
    QRadialGradient glow(centre, radius);
    QColor green(0x22, 0xc5, 0x5e);
    green.setAlphaF(opacity);
    glow.setColorAt(0.0, green);
    // The solid part reaches dot + spread: 5/8 ≈ 0.63 at t = 0 and 7/9 ≈ 0.78 at t = 1, so it
    // stays below the outer stop at 1.0.
    glow.setColorAt((dot + spread) / radius, green);
    glow.setColorAt(1.0, Qt::transparent);
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(centre, radius, radius);
    painter.setBrush(QColor(0x4a, 0xde, 0x80));
    painter.drawEllipse(centre, dot, dot);
}

SpinnerRing::SpinnerRing(QWidget* parent)
    : QWidget(parent),
      clock_(this, std::chrono::milliseconds(kSteps * kStepMs), std::chrono::milliseconds(kStepMs),
             [this](double turn) {
                 // The angle snaps to the twelve steps. For example, turn 0.3 gives int(3.6) = 3,
                 // and 3 × 360 / 12 = 90 degrees.
                 angle_ = static_cast<int>(turn * kSteps) * 360 / kSteps;
                 update();
             }) {
    setObjectName(QStringLiteral("spinner"));
    setFixedSize(sizeHint());
}

void SpinnerRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::ButtonText), 2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Qt measures arcs in 1/16 degree. The negative start turns the arc clockwise, and the 270°
    // sweep leaves a 90° gap. The 2 px inset keeps the 2 px pen inside the widget.
    painter.drawArc(rect().adjusted(2, 2, -2, -2), -angle_ * 16, 270 * 16);
}

Notice::Notice(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("notice"));
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setStyleSheet(QStringLiteral("QLabel#notice { background: #2d3140; color: #f1f3f8; "
                                 "border: 1px solid #3d4356; border-radius: 8px; "
                                 "padding: 10px 16px; }"));
    hide();
    hide_.setSingleShot(true);
    // Each timeout hides the notice without deleting it, so it can be shown again later.
    connect(&hide_, &QTimer::timeout, this, &QWidget::hide);
}

void Notice::showText(const QString& text) {
    setText(text);
    place();
    show();
    raise();
    // start() restarts a running timer, so each new text stays for the full kShownMs.
    hide_.start(kShownMs);
}

void Notice::place() {
    if (parentWidget() == nullptr) {
        return;
    }
    // A 400 px parent gives min(480, 368) = 368. A 100 px parent gives 68, which the max raises to
    // 120.
    const int width = std::min(480, parentWidget()->width() - 32);
    setFixedWidth(std::max(width, 120));
    adjustSize();
    // Centred horizontally, with the notice's bottom edge 56 px above the parent's bottom.
    move((parentWidget()->width() - this->width()) / 2,
         parentWidget()->height() - height() - 56);
}

}  // namespace corvane
