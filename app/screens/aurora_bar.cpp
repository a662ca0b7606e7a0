#include "app/screens/aurora_bar.h"

#include <QPainter>
#include <QRadialGradient>
#include <cmath>
#include <numbers>

#include "app/screens/soft_blur.h"

namespace corvane {

namespace {

struct Cloud {
    QColor colour;
    double x;      // centre x as a fraction of the width, before the drift
    double drift;  // amplitude of the drift, as a fraction of the width
    double phase;
    double y;      // centre y as a fraction of the height
    double radiusFactor;
};

const Cloud kClouds[] = {
    {QColor(0x8b, 0x5c, 0xf6), 0.15, 0.12, 0, 0.55, 0.6},   // violet
    {QColor(0x3b, 0x82, 0xf6), 0.42, 0.16, 2, 0.35, 0.55},  // blue
    {QColor(0x14, 0xb8, 0xa6), 0.74, 0.12, 4, 0.6, 0.5},    // teal
    {QColor(0xa8, 0x55, 0xf7), 0.6, 0.18, 1, 0.45, 0.5},    // purple
};

const QColor kDarkViolet(0x1a, 0x14, 0x33);

}  // namespace

AuroraBar::AuroraBar(QWidget* parent)
    : QFrame(parent),
      clock_(this, std::chrono::milliseconds(kPeriodMs), std::chrono::milliseconds(1000 / kFramesPerSecond),
             [this](double value) {
                 value_ = value;
                 update();
             }) {
    // Every frame covers the whole bar: nothing behind it (the page's or a
    // style sheet's background) needs painting at every frame.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void AuroraBar::_makeClouds() {
    cloudsFor_ = size();
    const double height = this->height();
    for (std::size_t i = 0; i < clouds_.size(); ++i) {
        const double radius = 1.3 * height * kClouds[i].radiusFactor;
        const int margin = static_cast<int>(3 * kBlurSigma);
        const int side = static_cast<int>(std::ceil(2 * radius)) + 2 * margin;
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QColor inner = kClouds[i].colour;
        inner.setAlphaF(0.45);
        QRadialGradient gradient(QPointF(side / 2.0, side / 2.0), radius);
        gradient.setColorAt(0, inner);
        gradient.setColorAt(1, Qt::transparent);
        QPainter painter(&image);
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawEllipse(QPointF(side / 2.0, side / 2.0), radius, radius);
        painter.end();
        clouds_[i] = QPixmap::fromImage(softBlur(image, kBlurSigma));
    }
}

void AuroraBar::paintEvent(QPaintEvent*) {
    if (size() != cloudsFor_) {
        _makeClouds();
    }
    QPainter painter(this);
    painter.fillRect(rect(), kDarkViolet);
    const double t = 2 * std::numbers::pi * value_;
    for (std::size_t i = 0; i < clouds_.size(); ++i) {
        const Cloud& cloud = kClouds[i];
        const QPointF centre((cloud.x + cloud.drift * std::sin(t + cloud.phase)) * width(),
                             cloud.y * height());
        const QPixmap& pixmap = clouds_[i];
        painter.drawPixmap(centre - QPointF(pixmap.width() / 2.0, pixmap.height() / 2.0), pixmap);
    }
}

}  // namespace corvane
