// `AuroraBar`: slowly drifting, blurred colour clouds behind a title bar.
// The blurred clouds are made once per bar size; a frame only places them.
// The clock (12 s, repeating) runs only while the bar is shown. The clouds
// move at most a few pixels a second and are blurred wide, so the bar is
// redrawn 30 times a second, not at Qt's 60 Hz animation rate: each redraw
// repaints the title and the buttons above it as well.
#pragma once

#include <QFrame>
#include <QPixmap>
#include <array>

#include "app/screens/frame_clock.h"

namespace corvane {

class AuroraBar : public QFrame {
    Q_OBJECT

public:
    explicit AuroraBar(QWidget* parent = nullptr);

    static constexpr int kPeriodMs = 12'000;
    static constexpr int kFramesPerSecond = 30;
    static constexpr double kBlurSigma = 22;
    bool clockRunning() const { return clock_.running(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _makeClouds();

    FrameClock clock_;
    double value_ = 0;
    QSize cloudsFor_;
    std::array<QPixmap, 4> clouds_;
};

}  // namespace corvane
