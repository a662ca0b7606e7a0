// The remote picture inside the session screen's scroll area: draws the
// latest frame scaled into its place with smooth filtering and reports the
// local user's pointer and keyboard actions. Holds the keyboard focus of the
// remote view ("remoteInput"). UI thread only.
#pragma once

#include <QImage>
#include <QRectF>
#include <QWidget>

class QKeyEvent;

namespace corvane {

class RemotePictureListener {
public:
    virtual ~RemotePictureListener() = default;
    // Positions are relative to the picture's top-left corner, in logical pixels.
    virtual void picturePressed(QPointF position, Qt::MouseButtons buttons) = 0;
    virtual void pictureReleased(QPointF position) = 0;
    virtual void pictureMoved(QPointF position) = 0;
    virtual void pictureScrolled(int dy) = 0;
    // True when the key was sent (and so must not act locally).
    virtual bool pictureKey(const QKeyEvent& event) = 0;
    virtual void pictureFocusLost() = 0;
};

class RemotePicture : public QWidget {
    Q_OBJECT
public:
    RemotePicture(RemotePictureListener& listener, QWidget* parent);

    // Where the picture is drawn inside this widget.
    void setPictureRect(const QRectF& rect);
    QRectF pictureRect() const { return pictureRect_; }
    // The newest frame; drawn at the next repaint, older ones are never queued.
    void showFrame(const QImage& frame);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    // Tab and Shift+Tab belong to the remote side, not to focus navigation.
    bool focusNextPrevChild(bool) override { return false; }

private:
    void _forwardKey(QKeyEvent* event);
    QPointF _onPicture(QPointF widgetPosition) const { return widgetPosition - pictureRect_.topLeft(); }

    RemotePictureListener& listener_;
    QRectF pictureRect_;
    QImage frame_;
};

}  // namespace corvane
