// A repeating animation clock that wakes only as often as its picture needs.
// A QVariantAnimation would run Qt's 60 Hz animation timer for a cloud that
// moves a few pixels a second, and pay for each of its ticks. Main thread only.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

class QWidget;

namespace corvane {

class FrameClock : public QObject {
public:
    // onTick gets the position in the current period, 0 (inclusive) to 1.
    // The clock runs only while `shownWith` is shown: a picture nobody sees
    // costs nothing.
    FrameClock(QWidget* shownWith, std::chrono::milliseconds period, std::chrono::milliseconds tick,
               std::function<void(double)> onTick);

    // Starts from position 0; a running clock is left alone.
    void start();
    void stop();
    bool running() const { return timer_.isActive(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const qint64 periodMs_;
    const std::function<void(double)> onTick_;
    QTimer timer_;
    QElapsedTimer elapsed_;
};

}  // namespace corvane
