/*
 * Animates a rain of glyph columns over the parent until the connection is ready, then freezes the
 * last frame and zooms into it before hiding and calling the done action. A 16 ms timer drives the
 * rain; each tick also checks whether to start the zoom. The zoom is a 0..1 variant animation
 * whose value sets scale and fade in paintEvent. Show and hide start, stop, pause and resume
 * these, so a hidden intro keeps its progress. Glyph pixmaps are drawn once per character and kept
 * in two caches.
 */
#include "app/screens/matrix_intro.h"

#include <QElapsedTimer>
#include <QEasingCurve>
#include <QEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <memory>

#include "app/screens/soft_blur.h"

namespace corvane {

namespace {

const QColor kTrailGreen(0x22, 0xe5, 0x5e);
const QColor kHeadWhite(0xe8, 0xff, 0xee);
constexpr double kGlowSigma = 4.5;  // a blur radius of 9
constexpr int kGlowMargin = 12;

// The lambda copies the shared pointer, so each clock owns its own started timer, measures from
// its creation, and lives as long as the Clock.
MatrixIntro::Clock monotonicClock() {
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer] { return timer->elapsed(); };
}

QFont rainFont() {
    QFont font(QStringLiteral("Consolas"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(MatrixIntro::kCell);
    return font;
}

}  // namespace

const QString MatrixIntro::kCharacters = QStringLiteral(
    "ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜﾝ0123456789");

MatrixIntro::MatrixIntro(std::function<bool()> ready, std::function<void()> done,
                         QWidget* parent, Clock clock)
    : QWidget(parent),
      ready_(std::move(ready)),
      done_(std::move(done)),
      clock_(clock ? std::move(clock) : monotonicClock()),
      start_(clock_()),
      random_(QRandomGenerator::global()->generate()) {
    setObjectName(QStringLiteral("matrixIntro"));
    rain_.setInterval(kFrameMs);
    // Each tick checks the zoom first, which may stop this timer. It then repaints, and painting
    // the rain advances every column one step.
    connect(&rain_, &QTimer::timeout, this, [this] {
        _checkFly();
        update();
    });
    fly_.setStartValue(0.0);
    fly_.setEndValue(1.0);
    fly_.setDuration(kFlyMs);
    connect(&fly_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(&fly_, &QVariantAnimation::finished, this, [this] { _flyDone(); });
    // Without a parent the widget keeps its own geometry and nothing resizes it; raising puts it
    // above siblings that already exist.
    if (parent != nullptr) {
        setGeometry(parent->rect());
        parent->installEventFilter(this);
        raise();
    }
}

MatrixIntro::~MatrixIntro() {
    // Removed before the zoom ended: the done action is not called.
    fly_.disconnect(this);
}

bool MatrixIntro::eventFilter(QObject* watched, QEvent* event) {
    // Keeps the intro covering the whole parent after every parent resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}

bool MatrixIntro::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
        // Nothing reaches the picture while the intro covers it.
        event->accept();
        return true;
    default:
        return QWidget::event(event);
    }
}

void MatrixIntro::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Once flying, showing again only resumes a paused zoom; the rain never restarts.
    if (flying_) {
        if (fly_.state() == QAbstractAnimation::Paused) {
            fly_.resume();
        }
    } else {
        rain_.start();
        // The fly condition may already hold at show time, for example when the latest-fly time
        // has passed while the intro was hidden.
        _checkFly();
    }
}

void MatrixIntro::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    rain_.stop();
    // Pausing rather than stopping keeps the zoom's progress, so showEvent can resume it.
    if (fly_.state() == QAbstractAnimation::Running) {
        fly_.pause();
    }
}

void MatrixIntro::_checkFly() {
    if (flying_) {
        return;
    }
    const qint64 elapsed = clock_() - start_;
    const bool ready = ready_ && ready_();
    // Flies when ready and at least 1900 ms have passed, or after 6500 ms regardless. Ready at 800
    // ms waits until 1900 ms; a source that is never ready flies at 6500 ms.
    if (!((ready && elapsed >= kReadyFlyMs) || elapsed >= kLatestFlyMs)) {
        return;
    }
    flying_ = true;
    rain_.stop();
    // The zoom enlarges the last frame of the rain.
    frozen_ = QPixmap(size().expandedTo({1, 1}));
    QPainter painter(&frozen_);
    // Painting into the frozen pixmap uses the same routine, so the columns advance once more.
    _paintRain(painter);
    painter.end();
    fly_.start();
}

void MatrixIntro::_flyDone() {
    // A second finished signal must not call the done action twice.
    if (finished_) {
        return;
    }
    finished_ = true;
    hide();
    if (done_) {
        done_();
    }
}

void MatrixIntro::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Fades in from 0 to 1 over the first 550 ms since construction (275 ms gives 0.5); it keeps
    // multiplying the zoom's own fade.
    double opacity = std::clamp((clock_() - start_) / kFadeInMs, 0.0, 1.0);
    if (!flying_) {
        painter.setOpacity(opacity);
        _paintRain(painter);
        return;
    }
    const double v = fly_.currentValue().toDouble();
    // Scale grows from 1 to 17 with a cubic ease-in, so the zoom starts slowly: at v=0.5 it is
    // 1+16*0.125=3.
    const double scale = 1 + 16 * QEasingCurve(QEasingCurve::InCubic).valueForProgress(v);
    // The fade covers only the last fifth of the zoom: v=0.9 gives 0.5, which halves the opacity,
    // and at v=1 the frame is fully transparent.
    const double fade = std::clamp((v - 0.8) / 0.2, 0.0, 1.0);
    opacity *= 1 - QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(fade);
    painter.setOpacity(opacity);
    // Scaling about the centre keeps the middle of the frozen frame in place while its edges leave
    // the view.
    const QPointF centre = QRectF(rect()).center();
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
    painter.drawPixmap(0, 0, frozen_);
}

// Speeds are in cells per frame, within [0.45, 1.4).
void MatrixIntro::_newSpeed(Column& column) { column.speed = random_.generateDouble() * 0.95 + 0.45; }

void MatrixIntro::_paintRain(QPainter& painter) {
    const int w = width();
    const int h = height();
    painter.fillRect(rect(), Qt::black);
    if (w <= 0 || h <= 0) {
        return;
    }
    // One column per 18-pixel cell, rounded up (width 100 gives 6). Rows adds two cells so heads
    // run a little past the bottom before they can restart.
    const auto count = static_cast<std::size_t>(std::ceil(w / double(kCell)));
    const double rows = std::ceil(h / double(kCell)) + 2;
    // Columns get new random heads, speeds and seeds only when the column count changes, such as
    // after a width change.
    if (count != columns_.size()) {
        columns_.assign(count, {});
        for (Column& column : columns_) {
            column.head = random_.generateDouble() * rows;
            _newSpeed(column);
            column.seed = static_cast<int>(random_.bounded(100000));
        }
    }
    const double base = painter.opacity();
    const auto characters = static_cast<int>(kCharacters.size());
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        Column& column = columns_[i];
        // j counts up the trail from the head (j=0); cells above the top or below the bottom are
        // skipped.
        for (int j = 0; j < kTrail; ++j) {
            const double y = column.head - j;
            if (y < 0 || y * kCell > h) {
                continue;
            }
            // The character depends only on the column's seed and the row (seed plus 31 times the
            // row, modulo the character count), so glyphs stay put while the head passes.
            const int index =
                static_cast<int>((column.seed + 31 * static_cast<qint64>(std::floor(y))) % characters);
            // Heads are drawn shifted up-left by the glow margin because their pixmaps carry that
            // margin on every side.
            const QPointF at(double(kCell) * double(i), kCell * y);
            if (j == 0) {
                painter.setOpacity(base);
                painter.drawPixmap(at - QPointF(kGlowMargin, kGlowMargin), _glyph(index, true));
            } else {
                // Trail opacity falls linearly with distance from the head, scaled by 0.8: j=1 of
                // 14 gives base*13/14*0.8, about 0.74 of the base.
                painter.setOpacity(base * (1 - double(j) / kTrail) * 0.8);
                painter.drawPixmap(at, _glyph(index, false));
            }
        }
        const double before = column.head;
        column.head += column.speed;
        // A column past the bottom restarts at the top with only a 4% chance per frame, which
        // staggers the restarts.
        if (before > rows && random_.generateDouble() > 0.96) {
            column.head = 0;
            _newSpeed(column);
        }
    }
    // Restores the caller's opacity, which paintEvent set for the fade.
    painter.setOpacity(base);
}

// Each character is drawn once into a pixmap: green for the trail, and
// almost white over a blurred green glow for the head.
const QPixmap& MatrixIntro::_glyph(int index, bool head) {
    std::vector<QPixmap>& cache = head ? headGlyphs_ : trailGlyphs_;
    // Each cache is sized to the character count on first use; a null pixmap marks a glyph not
    // drawn yet.
    if (cache.empty()) {
        cache.resize(static_cast<std::size_t>(kCharacters.size()));
    }
    QPixmap& glyph = cache[static_cast<std::size_t>(index)];
    if (!glyph.isNull()) {
        return glyph;
    }
    const QString character(kCharacters[index]);
    const int margin = head ? kGlowMargin : 0;
    const QRect cell(margin, margin, kCell, kCell);
    auto draw = [&](QImage& image, const QColor& colour) {
        QPainter painter(&image);
        painter.setFont(rainFont());
        painter.setPen(colour);
        painter.drawText(cell, Qt::AlignCenter, character);
    };
    // A head image is 18 plus twice the 12-pixel margin, 42 pixels square, so the blur has room to
    // spread.
    QImage image(kCell + 2 * margin, kCell + 2 * margin, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (head) {
        // The glow is the green glyph blurred; the light glyph is then drawn sharp over it in the
        // same cell.
        draw(image, kTrailGreen);
        image = softBlur(image, kGlowSigma);
        draw(image, kHeadWhite);
    } else {
        draw(image, kTrailGreen);
    }
    glyph = QPixmap::fromImage(image);
    return glyph;
}

}  // namespace corvane
