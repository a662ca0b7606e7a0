// `GlowBackground`: two large, slowly breathing violet glows behind its
// child. The glows are soft, so they are painted at a quarter of the size and
// scaled up into a layer that is kept until the breath has moved a visible
// step; every redraw in between (a child that changes) only copies from the
// layer. A redraw of the background repaints the whole child above it, so
// the steps are few. The clock (7 s forth, 7 s back) runs only while the
// background is shown.
#pragma once

#include <QPixmap>
#include <QWidget>

#include "app/screens/frame_clock.h"

namespace corvane {

class GlowBackground : public QWidget {
    Q_OBJECT

public:
    // The child fills the background and must itself be transparent.
    explicit GlowBackground(QWidget* child, QWidget* parent = nullptr);

    static constexpr int kPeriodMs = 7'000;
    // Redraws per half breath; the glows move a few pixels per step.
    static constexpr int kSteps = 20;
    bool clockRunning() const { return clock_.running(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _makeLayer();

    FrameClock clock_;
    int step_ = 0;
    QPixmap layer_;
    int layerStep_ = -1;
};

}  // namespace corvane
