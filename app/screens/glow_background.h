// `GlowBackground`: two large, slowly breathing violet glows behind its
// child. The glows are soft, so they are painted at a quarter of the size and
// scaled up, and only when the breath has moved a visible step; the clock
// (7 s, forth and back) runs only while the background is shown.
#pragma once

#include <QVariantAnimation>
#include <QWidget>

namespace corvane {

class GlowBackground : public QWidget {
    Q_OBJECT

public:
    // The child fills the background and must itself be transparent.
    explicit GlowBackground(QWidget* child, QWidget* parent = nullptr);

    static constexpr int kPeriodMs = 7'000;
    // Redraws per half breath; the glows move a few pixels per step.
    static constexpr int kSteps = 48;
    bool clockRunning() const { return clock_.state() == QAbstractAnimation::Running; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVariantAnimation clock_;
    int step_ = 0;
};

}  // namespace corvane
