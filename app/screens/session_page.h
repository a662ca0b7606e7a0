// The controller's remote view: the host's picture, the local user's mouse
// and keyboard turned into input records, and the session's tools (scaling,
// special keys, quality, file manager, quick send, input log, end).
// UI thread only.
#pragma once

#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "app/host/input_record.h"
#include "app/screens/picture_layout.h"
#include "app/screens/remote_picture.h"

class QLabel;
class QMenu;
class QProgressBar;
class QScrollArea;
class QToolButton;

namespace corvane {

class InputLogOverlay;

// What the screen is given by whoever opens it; fixed for its life.
struct SessionPageLinks {
    // Hands the record to RtcSession.sendInput if the session still exists.
    std::function<void(const InputRecord&)> sendInput = {};
    // Closes this screen and the session.
    std::function<void()> end = {};
    std::function<void()> quickSend = {};
    // Opens the file manager over this screen.
    std::function<void()> openFileManager = {};
    // RtcSession.setQuality with "auto", "high", "medium" or "low".
    std::function<void(const QString&)> setQuality = {};
    // RtcSession.requestHostStats.
    std::function<void(bool)> requestHostStats = {};
    // RtcSession.videoStatsLine: the answer (empty when none) goes to the callback.
    std::function<void(std::function<void(const QString&)>)> videoStatsLine = {};
    // True while the session shows the native video path.
    std::function<bool()> nativeVideoActive = {};
    // Defaults to the application log.
    std::function<void(const QString&)> log = {};
};

class SessionPage : public QWidget, private RemotePictureListener {
    Q_OBJECT
public:
    SessionPage(const QString& hostId, SessionPageLinks links, QWidget* parent = nullptr);
    ~SessionPage() override;

    // The session's observables, forwarded by the owner as they change.
    // nativeSize: the native path's picture size (empty: none).
    void setNativeSize(QSize size);
    void setNativeStats(const QString& text);
    void setHostStats(const QString& text);
    // The newest decoded frame of whichever video path runs. Without a
    // native size the frame's size is the picture size.
    void showFrame(const QImage& frame);

    ScaleMode mode() const { return layout_.mode(); }
    bool videoReady() const { return videoReady_; }
    const QStringList& eventLines() const { return eventLines_; }
    const QStringList& pressedKeys() const { return pressedKeys_; }

    static constexpr int kMaxEventLines = 8;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // RemotePictureListener
    void picturePressed(QPointF position, Qt::MouseButtons buttons) override;
    void pictureReleased(QPointF position) override;
    void pictureMoved(QPointF position) override;
    void pictureScrolled(int dy) override;
    bool pictureKey(const QKeyEvent& event) override;
    void pictureFocusLost() override { _releaseAllKeys(); }

    QWidget* _buildTitleBar(const QString& hostId);
    QToolButton* _toolButton(const QString& objectName, const QIcon& icon, const QString& toolTip);
    QMenu* _specialKeysMenu();
    QMenu* _qualityMenu();
    void _cycleMode();
    void _setQuality(const QString& level);
    void _setInputLog(bool on);
    void _refreshStats();
    void _relayout();
    void _refreshOverlay();
    void _updateVideoSize();

    void _send(const InputRecord& record);
    void _sendButton(QPointF position, int button, bool down);
    void _releaseAllKeys();
    void _logEvent(const QString& line);
    void _onWindowStateChange(Qt::WindowStates oldStates);

    SessionPageLinks links_;
    PictureLayout layout_;
    QString quality_ = QStringLiteral("auto");
    int lastButton_ = 0;
    QStringList pressedKeys_;
    QStringList eventLines_;
    bool inputLog_ = false;
    QString statsLine_;
    QString nativeStats_;
    QString hostStats_;
    QSize nativeSize_;
    QSize rendererSize_;
    bool videoReady_ = false;
    QTimer statsTimer_;
    QPointer<QWidget> watchedWindow_;

    QToolButton* modeButton_ = nullptr;
    QToolButton* qualityButton_ = nullptr;
    QToolButton* inputLogButton_ = nullptr;
    QWidget* body_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    RemotePicture* picture_ = nullptr;
    QProgressBar* progress_ = nullptr;
    InputLogOverlay* overlay_ = nullptr;
};

}  // namespace corvane
