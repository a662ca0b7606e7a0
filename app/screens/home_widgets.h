// Small pieces of the home screen's drawing: the pulsing presence lamp, the
// spinning progress ring and the transient notice.
#pragma once

#include <QLabel>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include "app/screens/frame_clock.h"

namespace corvane {

// A green dot whose glow pulses (1300 ms forth and back) while lit; a grey
// dot otherwise.
class PresenceLamp : public QWidget {
    Q_OBJECT

public:
    explicit PresenceLamp(bool lit, QWidget* parent = nullptr);
    bool lit() const { return lit_; }
    QSize sizeHint() const override { return {18, 18}; }

    static constexpr int kCycleMs = 1300;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool lit_;
    double t_ = 0;
    QVariantAnimation pulse_;
};

// A small ring that spins while shown: a twelfth of a turn every 40 ms.
class SpinnerRing : public QWidget {
    Q_OBJECT

public:
    explicit SpinnerRing(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr int kSteps = 12;
    static constexpr int kStepMs = 40;

    int angle_ = 0;
    FrameClock clock_;
};

// The transient notice at the bottom of a screen.
class Notice : public QLabel {
    Q_OBJECT

public:
    explicit Notice(QWidget* parent);
    void showText(const QString& text);
    // Keeps it at the bottom centre of the parent.
    void place();

    static constexpr int kShownMs = 3500;

private:
    QTimer hide_;
};

}  // namespace corvane
