/*
 * Hosts a remote session: a title bar of tool buttons above a black body. The body holds a scroll
 * area with the remote picture, a busy bar while the video size is unknown, and the input-log
 * overlay. The page is the picture's listener: it turns presses, moves, wheel and keys into input
 * records sent through the links callbacks, and tracks held keys so they can be released on
 * minimise or destruction. Video size comes from the native size when set, else from frame sizes,
 * and every size or mode change goes through _relayout. Statistics are polled once a second only
 * while the input log is on.
 */
#include "app/screens/session_page.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/core/app_log.h"
#include "app/core/i18n.h"
#include "app/host/key_map.h"
#include "app/screens/input_log_overlay.h"
#include "app/screens/session_icons.h"

namespace corvane {

namespace {

// Tall items, 48 px each, for both the special-keys and the quality menus.
constexpr int kMenuItemHeight = 48;
constexpr int kOverlayInset = 8;
constexpr int kStatsIntervalMs = 1000;

QString modeTooltipKey(ScaleMode mode) {
    switch (mode) {
    case ScaleMode::Auto: return QStringLiteral("mode_auto");
    case ScaleMode::FitWindow: return QStringLiteral("mode_fit");
    case ScaleMode::Original: return QStringLiteral("mode_orig");
    }
    return QStringLiteral("mode_auto");
}

// Unknown levels, including "auto", map to "q_auto": "high" gives "q_high", and "ultra" gives
// "q_auto".
QString qualityTextKey(const QString& level) {
    static const QStringList known = {QStringLiteral("high"), QStringLiteral("medium"), QStringLiteral("low")};
    return known.contains(level) ? QStringLiteral("q_") + level : QStringLiteral("q_auto");
}

QString arrow(bool down) { return down ? QStringLiteral("↓") : QStringLiteral("↑"); }

}  // namespace

SessionPage::SessionPage(const QString& hostId, SessionPageLinks links, QWidget* parent)
    : QWidget(parent), links_(std::move(links)) {
    // With a default sink in place, links_.log can be called elsewhere without a check.
    if (!links_.log) {
        links_.log = [](const QString& line) { AppLog::instance().write(line); };
    }
    setObjectName(QStringLiteral("sessionPage"));

    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("sessionBody"));
    body_->setAutoFillBackground(true);
    QPalette black = body_->palette();
    black.setColor(QPalette::Window, Qt::black);
    body_->setPalette(black);
    // Body resizes reach eventFilter, which reruns _relayout.
    body_->installEventFilter(this);

    scroll_ = new QScrollArea(body_);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The picture keeps the canvas size _relayout gives it, so the area scrolls instead of
    // squeezing the picture.
    scroll_->setWidgetResizable(false);
    scroll_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll_->setPalette(black);
    // Created without a parent; setWidget reparents it into the scroll area. The page itself is
    // its listener.
    picture_ = new RemotePicture(*this, nullptr);
    scroll_->setWidget(picture_);

    progress_ = new QProgressBar(body_);
    progress_->setRange(0, 0);  // busy indicator
    progress_->setTextVisible(false);
    progress_->setFixedSize(160, 6);

    overlay_ = new InputLogOverlay(body_);
    overlay_->hide();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_buildTitleBar(hostId));
    column->addWidget(body_, 1);

    statsTimer_.setInterval(kStatsIntervalMs);
    connect(&statsTimer_, &QTimer::timeout, this, &SessionPage::_refreshStats);

    // Laying out once here places the busy bar and the picture rect before the first resize
    // arrives.
    _relayout();
    picture_->setFocus(Qt::OtherFocusReason);
}

SessionPage::~SessionPage() {
    statsTimer_.stop();
    // Removing the filter keeps a window that outlives the page from calling back into it.
    if (watchedWindow_) {
        watchedWindow_->removeEventFilter(this);
    }
    // Gone before the page: a focused picture tells its listener (this page)
    // that it lost the focus when it is destroyed, and only a whole page can
    // hear it.
    delete picture_;
    picture_ = nullptr;
    // Records that find no session any more are dropped by the input link.
    _releaseAllKeys();
}

QWidget* SessionPage::_buildTitleBar(const QString& hostId) {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("sessionTitleBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 8, 4);
    auto* title = new QLabel(corvane::tr(QStringLiteral("control_title"), {{QStringLiteral("id"), hostId}}), bar);
    title->setObjectName(QStringLiteral("sessionTitle"));
    row->addWidget(title, 1);

    // The mode button starts with the current mode's icon and tooltip; _cycleMode keeps both in
    // step.
    modeButton_ = _toolButton(QStringLiteral("modeButton"), session_icons::mode(layout_.mode()),
                              corvane::tr(modeTooltipKey(layout_.mode())));
    connect(modeButton_, &QToolButton::clicked, this, &SessionPage::_cycleMode);

    auto* specialKeys = _toolButton(QStringLiteral("specialKeysButton"), session_icons::specialKeys(),
                                    corvane::tr(QStringLiteral("special_keys")));
    specialKeys->setMenu(_specialKeysMenu());
    specialKeys->setPopupMode(QToolButton::InstantPopup);

    qualityButton_ = _toolButton(QStringLiteral("qualityButton"), session_icons::quality(), {});
    qualityButton_->setMenu(_qualityMenu());
    qualityButton_->setPopupMode(QToolButton::InstantPopup);
    // Sets the quality tooltip for the starting level.
    _setQuality(quality_);

    auto* fileManager = _toolButton(QStringLiteral("fileManagerButton"), session_icons::folder(),
                                    corvane::tr(QStringLiteral("file_manager")));
    connect(fileManager, &QToolButton::clicked, this, [this] {
        if (links_.openFileManager) {
            links_.openFileManager();
        }
    });

    auto* quickSend = _toolButton(QStringLiteral("quickSendButton"), session_icons::upload(),
                                  corvane::tr(QStringLiteral("quick_send")));
    connect(quickSend, &QToolButton::clicked, this, [this] {
        if (links_.quickSend) {
            links_.quickSend();
        }
    });

    inputLogButton_ = _toolButton(QStringLiteral("inputLogButton"), session_icons::insect(false),
                                  corvane::tr(QStringLiteral("input_log")));
    // Each click flips the log, which also swaps the icon and starts or stops the polling.
    connect(inputLogButton_, &QToolButton::clicked, this, [this] { _setInputLog(!inputLog_); });

    auto* end = _toolButton(QStringLiteral("endButton"), session_icons::hangUp(), corvane::tr(QStringLiteral("end")));
    end->setStyleSheet(QStringLiteral("QToolButton { background-color: #D32F2F; border-radius: 4px; }"));
    connect(end, &QToolButton::clicked, this, [this] {
        if (links_.end) {
            links_.end();
        }
    });

    // The row shows these buttons in this order, after the title, which takes the spare width.
    for (QToolButton* button : {modeButton_, specialKeys, qualityButton_, fileManager, quickSend, inputLogButton_, end}) {
        row->addWidget(button);
    }
    return bar;
}

QToolButton* SessionPage::_toolButton(const QString& objectName, const QIcon& icon, const QString& toolTip) {
    auto* button = new QToolButton(this);
    button->setObjectName(objectName);
    button->setIcon(icon);
    button->setIconSize(QSize(22, 22));
    button->setToolTip(toolTip);
    button->setAutoRaise(true);
    // The keyboard stays with the remote view.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QMenu* SessionPage::_specialKeysMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("specialKeysMenu"));
    menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: %1px; padding: 0 16px; }").arg(kMenuItemHeight));
    // Ctrl+Alt+Del is sent as its own record, not as a key combination.
    menu->addAction(QStringLiteral("Ctrl+Alt+Del"), this, [this] { _send(InputRecord::sas()); });
    const struct {
        QString text;
        QList<int> keys;
    } combos[] = {
        {corvane::tr(QStringLiteral("task_manager")), {17, 16, 27}},
        {QStringLiteral("Alt+Tab"), {18, 9}},
        {corvane::tr(QStringLiteral("win_d")), {91, 68}},
        {corvane::tr(QStringLiteral("win_e")), {91, 69}},
        {corvane::tr(QStringLiteral("win_l")), {91, 76}},
        {corvane::tr(QStringLiteral("alt_f4")), {18, 115}},
        {QStringLiteral("PrintScreen"), {44}},
    };
    for (const auto& combo : combos) {
        // Each entry captures its own copy of the key list.
        menu->addAction(combo.text, this, [this, keys = combo.keys] { _send(InputRecord::combo(keys)); });
    }
    return menu;
}

QMenu* SessionPage::_qualityMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("qualityMenu"));
    menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: %1px; padding: 0 16px 0 32px; }").arg(kMenuItemHeight));
    // The group makes the four checkable levels mutually exclusive.
    auto* group = new QActionGroup(menu);
    for (const QString& level : {QStringLiteral("auto"), QStringLiteral("high"), QStringLiteral("medium"),
                                 QStringLiteral("low")}) {
        QAction* action = menu->addAction(corvane::tr(qualityTextKey(level)));
        action->setCheckable(true);
        // Only the action that matches quality_ starts checked.
        action->setChecked(level == quality_);
        action->setData(level);
        group->addAction(action);
        // Choosing a level updates the tooltip first, then tells the session through setQuality
        // when that link is set.
        connect(action, &QAction::triggered, this, [this, level] {
            _setQuality(level);
            if (links_.setQuality) {
                links_.setQuality(level);
            }
        });
    }
    return menu;
}

void SessionPage::_cycleMode() {
    // Cycles Auto, FitWindow, Original, then back to Auto, and relayouts at the new scale.
    layout_.setMode(nextScaleMode(layout_.mode()));
    modeButton_->setIcon(session_icons::mode(layout_.mode()));
    modeButton_->setToolTip(corvane::tr(modeTooltipKey(layout_.mode())));
    _relayout();
}

void SessionPage::_setQuality(const QString& level) {
    quality_ = level;
    qualityButton_->setToolTip(corvane::tr(QStringLiteral("quality")) + QStringLiteral(": ") +
                               corvane::tr(qualityTextKey(level)));
}

void SessionPage::_setInputLog(bool on) {
    inputLog_ = on;
    inputLogButton_->setIcon(session_icons::insect(on));
    // The host is told to start or stop sending its statistics on every toggle.
    if (links_.requestHostStats) {
        links_.requestHostStats(on);
    }
    if (on) {
        statsTimer_.start();
    } else {
        statsTimer_.stop();
        // Switching off clears only the video stats line, so a later switch-on shows no stale
        // line; the native and host texts are kept.
        statsLine_.clear();
    }
    _refreshOverlay();
}

void SessionPage::_refreshStats() {
    // No poll happens while the native video path is active or when no stats source is linked.
    if (!links_.videoStatsLine || (links_.nativeVideoActive && links_.nativeVideoActive())) {
        return;
    }
    // The answer may come later, so the callback holds a QPointer that becomes null if the page is
    // deleted.
    links_.videoStatsLine([page = QPointer<SessionPage>(this)](const QString& line) {
        // An answer that comes after the screen is gone, or says nothing,
        // changes nothing.
        if (page && page->inputLog_ && !line.isEmpty()) {
            page->statsLine_ = line;
            page->_refreshOverlay();
        }
    });
}

void SessionPage::_refreshOverlay() {
    // The overlay is hidden while the log is off and is filled and placed only while it is on.
    overlay_->setVisible(inputLog_);
    if (!inputLog_) {
        return;
    }
    overlay_->setLines(statsLine_, nativeStats_, hostStats_, eventLines_);
    // Pinned 8 px from the body's top-left and raised above the picture.
    overlay_->move(kOverlayInset, kOverlayInset);
    overlay_->raise();
}

void SessionPage::setNativeSize(QSize size) {
    nativeSize_ = size;
    _updateVideoSize();
}

void SessionPage::setNativeStats(const QString& text) {
    nativeStats_ = text;
    _refreshOverlay();
}

void SessionPage::setHostStats(const QString& text) {
    hostStats_ = text;
    _refreshOverlay();
}

void SessionPage::showFrame(const QImage& frame) {
    // A null frame neither marks the video ready nor changes its size.
    if (frame.isNull()) {
        return;
    }
    videoReady_ = true;
    // Only a change of frame size triggers a relayout, so a stream of same-size frames costs one
    // repaint each.
    if (frame.size() != rendererSize_) {
        rendererSize_ = frame.size();
        _updateVideoSize();
    }
    picture_->showFrame(frame);
}

void SessionPage::_updateVideoSize() {
    // A non-empty native size wins: native 1920x1080 with 1280x720 frames lays out at 1920x1080,
    // and the frames are drawn scaled into that rect.
    const QSize size = nativeSize_.isEmpty() ? rendererSize_ : nativeSize_;
    if (size != layout_.videoSize()) {
        layout_.setVideoSize(size);
        _relayout();
    }
}

void SessionPage::_relayout() {
    const QSize area = body_->size();
    scroll_->setGeometry(QRect(QPoint(0, 0), area));
    layout_.setViewport(QSizeF(area));
    // The busy bar shows, centred in the body, until a video size is known.
    progress_->setVisible(!layout_.videoKnown());
    progress_->move((area.width() - progress_->width()) / 2, (area.height() - progress_->height()) / 2);
    progress_->raise();

    const bool scrolls = layout_.scrolls();
    // Both bars are on, or both off, as decided by the layout's half-pixel tolerance.
    const Qt::ScrollBarPolicy policy = scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    scroll_->setHorizontalScrollBarPolicy(policy);
    scroll_->setVerticalScrollBarPolicy(policy);

    QSize inner = area;
    if (scrolls) {
        // With the bars always on, their thickness comes off the visible area, so the canvas does
        // not extend under them.
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll_);
        inner -= QSize(bar, bar);
    }
    const QSizeF picture = layout_.videoKnown() ? layout_.pictureSize() : QSizeF(area);
    // The picture is centred within at least the visible area, on whole
    // pixels: a picture shown 1:1 at a half-pixel offset would be blurred.
    const QSize canvas(std::max(inner.width(), int(std::ceil(picture.width()))),
                       std::max(inner.height(), int(std::ceil(picture.height()))));
    picture_->resize(canvas);
    // The picture is centred in the canvas at floored offsets: an 800x450 picture in a 1000x700
    // canvas sits at (100, 125). Before the video is known, the picture rect fills the area.
    picture_->setPictureRect(QRectF(QPointF(std::floor((canvas.width() - picture.width()) / 2),
                                            std::floor((canvas.height() - picture.height()) / 2)),
                                    picture));
    // Raised after the busy bar so the overlay stays topmost.
    overlay_->raise();
}

bool SessionPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == body_ && event->type() == QEvent::Resize) {
        _relayout();
    } else if (watched == watchedWindow_ && event->type() == QEvent::WindowStateChange) {
        // The old state comes from the event; _onWindowStateChange reads the new one from the
        // window.
        _onWindowStateChange(static_cast<QWindowStateChangeEvent*>(event)->oldState());
    }
    return QWidget::eventFilter(watched, event);
}

void SessionPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QWidget* top = window();
    // The page may now sit in a different top-level window, so the filter moves with it; a page
    // that is its own window is not filtered.
    if (top != watchedWindow_) {
        if (watchedWindow_) {
            watchedWindow_->removeEventFilter(this);
        }
        watchedWindow_ = top;
        if (top != this) {
            top->installEventFilter(this);
        }
    }
    // Every show hands the keyboard back to the remote picture.
    picture_->setFocus(Qt::OtherFocusReason);
}

void SessionPage::_onWindowStateChange(Qt::WindowStates oldStates) {
    const Qt::WindowStates states = watchedWindow_->windowState();
    // Only transitions count. Entering the minimised state releases every held key and logs;
    // entering maximised and leaving minimised are only logged.
    if ((states & Qt::WindowMinimized) && !(oldStates & Qt::WindowMinimized)) {
        _releaseAllKeys();
        links_.log(QStringLiteral("Сессия: окно свёрнуто"));
    } else if ((states & Qt::WindowMaximized) && !(oldStates & Qt::WindowMaximized)) {
        links_.log(QStringLiteral("Сессия: окно развёрнуто (maximize)"));
    } else if ((oldStates & Qt::WindowMinimized) && !(states & Qt::WindowMinimized)) {
        links_.log(QStringLiteral("Сессия: окно развёрнуто (restore)"));
    }
}

void SessionPage::picturePressed(QPointF position, Qt::MouseButtons buttons) {
    // Right beats middle, and middle beats left: right and left held together send button 1. The
    // choice is stored for the release.
    lastButton_ = (buttons & Qt::RightButton) ? 1 : (buttons & Qt::MiddleButton) ? 2 : 0;
    _sendButton(position, lastButton_, true);
}

// The release reuses the button chosen at the last press, because no buttons are passed here.
void SessionPage::pictureReleased(QPointF position) { _sendButton(position, lastButton_, false); }

void SessionPage::pictureMoved(QPointF position) {
    // Moves off the picture are dropped; a move onto it also updates the layout's last position.
    if (const auto point = layout_.normalize(position)) {
        _send(InputRecord::move(point->x(), point->y()));
    }
}

void SessionPage::pictureScrolled(int dy) { _send(InputRecord::wheel(dy)); }

bool SessionPage::pictureKey(const QKeyEvent& event) {
    const KeyResolution key = resolveKey(event);
    if (key.empty()) {
        return false;
    }
    const bool down = event.type() == QEvent::KeyPress;
    // Held keys are tagged by virtual key when there is one, else by character, such as "v65" or
    // "c97"; each tag is stored once.
    const QString tag = key.vk ? QStringLiteral("v%1").arg(*key.vk) : QStringLiteral("c%1").arg(*key.ch);
    if (down) {
        if (!pressedKeys_.contains(tag)) {
            pressedKeys_.append(tag);
        }
    } else {
        // A release removes the tag even when no press was recorded.
        pressedKeys_.removeAll(tag);
    }
    // The record is sent and logged for every press and release, including repeats.
    _send(InputRecord::key(key, down));
    const QString code = key.vk ? QStringLiteral("vk=%1").arg(*key.vk) : QStringLiteral("ch=%1").arg(*key.ch);
    _logEvent(QStringLiteral("key ") + code + QLatin1Char(' ') + arrow(down));
    return true;
}

void SessionPage::_send(const InputRecord& record) {
    if (links_.sendInput) {
        links_.sendInput(record);
    }
}

void SessionPage::_sendButton(QPointF position, int button, bool down) {
    QPointF point;
    if (down) {
        // A press outside the picture is not sent.
        const auto inside = layout_.normalize(position);
        if (!inside) {
            return;
        }
        point = *inside;
    } else {
        // A release always goes out, so the host never keeps a button down.
        point = layout_.normalizeClamped(position);
    }
    _send(InputRecord::button(button, down, point.x(), point.y()));
    _logEvent(QStringLiteral("mouse b%1 ").arg(button) + arrow(down));
}

void SessionPage::_releaseAllKeys() {
    // std::exchange empties the list first, so each held key gets exactly one release here.
    const QStringList tags = std::exchange(pressedKeys_, {});
    for (const QString& tag : tags) {
        bool ok = false;
        // The code after the one-letter prefix is parsed back; a tag that does not parse is
        // skipped.
        const int code = tag.mid(1).toInt(&ok);
        if (!ok) {
            continue;
        }
        const KeyResolution key = tag.startsWith(QLatin1Char('v')) ? KeyResolution{code, std::nullopt}
                                                                   : KeyResolution{std::nullopt, code};
        _send(InputRecord::key(key, false));
    }
}

void SessionPage::_logEvent(const QString& line) {
    // Events are kept only while the log is on, and only the newest kMaxEventLines remain, oldest
    // dropped first.
    if (!inputLog_) {
        return;
    }
    eventLines_.append(line);
    while (eventLines_.size() > kMaxEventLines) {
        eventLines_.removeFirst();
    }
    _refreshOverlay();
}

}  // namespace corvane
