#include "app/screens/remote_picture.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "app/host/key_map.h"

namespace corvane {

RemotePicture::RemotePicture(RemotePictureListener& listener, QWidget* parent)
    : QWidget(parent), listener_(listener) {
    setObjectName(QStringLiteral("remoteInput"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

void RemotePicture::setPictureRect(const QRectF& rect) {
    if (rect != pictureRect_) {
        pictureRect_ = rect;
        update();
    }
}

void RemotePicture::showFrame(const QImage& frame) {
    frame_ = frame;
    // Coalesced by Qt into one paint per display refresh however fast frames come.
    update();
}

bool RemotePicture::event(QEvent* event) {
    // Keys that go to the remote side must not trigger local shortcuts.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!resolveKey(*key).empty()) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void RemotePicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (frame_.isNull() || pictureRect_.isEmpty()) {
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Fitted without cropping; the rect already has the picture's aspect.
    painter.drawImage(pictureRect_, frame_);
}

void RemotePicture::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    listener_.picturePressed(_onPicture(event->position()), event->buttons());
}

void RemotePicture::mouseReleaseEvent(QMouseEvent* event) { listener_.pictureReleased(_onPicture(event->position())); }

void RemotePicture::mouseMoveEvent(QMouseEvent* event) { listener_.pictureMoved(_onPicture(event->position())); }

void RemotePicture::wheelEvent(QWheelEvent* event) {
    // A wheel notch is 120 in both Qt's angle delta and the Windows wheel
    // field; touchpads report pixels instead.
    const int dy = event->pixelDelta().isNull() ? event->angleDelta().y() : event->pixelDelta().y();
    if (dy != 0) {
        listener_.pictureScrolled(dy);
    }
    event->accept();
}

void RemotePicture::keyPressEvent(QKeyEvent* event) { _forwardKey(event); }

void RemotePicture::_forwardKey(QKeyEvent* event) {
    if (listener_.pictureKey(*event)) {
        event->accept();
    } else {
        event->ignore();
    }
}

void RemotePicture::keyReleaseEvent(QKeyEvent* event) {
    // Auto-repeat arrives as release/press pairs: only the presses count,
    // so a held key is one release at the end.
    if (event->isAutoRepeat()) {
        event->accept();
        return;
    }
    _forwardKey(event);
}

void RemotePicture::focusOutEvent(QFocusEvent* event) {
    listener_.pictureFocusLost();
    QWidget::focusOutEvent(event);
}

void RemotePicture::enterEvent(QEnterEvent* event) {
    setFocus(Qt::MouseFocusReason);
    QWidget::enterEvent(event);
}

}  // namespace corvane
