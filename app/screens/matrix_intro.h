// `MatrixIntro`: a falling rain of characters over the session screen while
// a connection opens, ending in a zoom into the picture. It covers its
// parent, swallows pointer input while shown, and calls its done action once
// after the zoom has finished (never when it is removed earlier).
#pragma once

#include <QPixmap>
#include <QRandomGenerator>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <vector>

namespace corvane {

class MatrixIntro : public QWidget {
    Q_OBJECT

public:
    // Milliseconds of a monotonic clock; tests drive their own.
    using Clock = std::function<qint64()>;

    // ready: true once the remote picture is there. The start time is now.
    MatrixIntro(std::function<bool()> ready, std::function<void()> done, QWidget* parent,
                Clock clock = {});
    ~MatrixIntro() override;

    // The ready flag changed: look whether to fly now.
    void readyChanged() { _checkFly(); }
    bool flying() const { return flying_; }
    bool rainRunning() const { return rain_.isActive(); }
    bool flyRunning() const { return fly_.state() == QAbstractAnimation::Running; }
    int columnCount() const { return static_cast<int>(columns_.size()); }

    static constexpr qint64 kReadyFlyMs = 1'900;
    static constexpr qint64 kLatestFlyMs = 6'500;
    static constexpr int kFlyMs = 1'200;
    static constexpr int kFrameMs = 16;
    static constexpr double kFadeInMs = 550;
    static constexpr int kCell = 18;
    static constexpr int kTrail = 14;
    // The 45 half-width katakana and the ten digits.
    static const QString kCharacters;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Column {
        double head = 0;
        double speed = 0;
        int seed = 0;
    };

    void _checkFly();
    void _flyDone();
    void _paintRain(QPainter& painter);
    void _newSpeed(Column& column);
    const QPixmap& _glyph(int index, bool head);

    std::function<bool()> ready_;
    std::function<void()> done_;
    Clock clock_;
    qint64 start_;
    QTimer rain_;
    QVariantAnimation fly_;
    bool flying_ = false;
    bool finished_ = false;
    QRandomGenerator random_;
    std::vector<Column> columns_;
    QPixmap frozen_;
    std::vector<QPixmap> trailGlyphs_;
    std::vector<QPixmap> headGlyphs_;
};

}  // namespace corvane
