/*
 * Ties the main window, tray and settings together. The constructor stacks the home page, routes
 * the window's close and state signals to the handlers, and follows language and hosting changes.
 * A close either asks through CloseDialog or follows the stored settings. Leaving runs as a
 * coroutine: it drops the tray, waits for the home page's state to dispose, then calls the hooks.
 * setUpWindow and setUpTray come after construction.
 */
#include "app/shell/corvane_app.h"

#include <QApplication>
#include <QImageReader>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>

#include "app/core/app_log.h"
#include "app/core/app_settings.h"
#include "app/core/i18n.h"
#include "app/core/launch_args.h"
#include "app/screens/home_page.h"
#include "app/screens/page_stack.h"
#include "app/shell/main_window.h"

namespace corvane {

CorvaneApp::CorvaneApp(AppSettings& settings, CorvaneAppHooks hooks)
    : settings_(settings),
      hooks_(std::move(hooks)),
      window_(std::make_unique<MainWindow>()),
      keepAlive_([this] { window_->update(); }) {
    auto* pages = new PageStack;
    HomeConfig home;
    home.launchArgs = gLaunchArgs;
    home_ = new HomePage(settings_, *pages, std::move(home));
    pages->push(home_);
    window_->setCentralWidget(pages);
    connect(window_.get(), &MainWindow::closeRequested, this, &CorvaneApp::onWindowClose);
    connect(window_.get(), &MainWindow::minimized, this, &CorvaneApp::onWindowMinimize);
    connect(window_.get(), &MainWindow::restored, this, &CorvaneApp::onWindowRestore);
    connect(window_.get(), &MainWindow::maximized, this, &CorvaneApp::onWindowMaximize);
    languageSubscription_ =
        settings_.language.subscribe([this](const QString&) { _onLangChange(); });
    hostingSubscription_ = settings_.hostingActive.subscribe([this](bool) { _syncKeepAlive(); });
    // Brings the watchdog in line with the current hostingActive value at start.
    _syncKeepAlive();
}

CorvaneApp::~CorvaneApp() = default;

void CorvaneApp::setUpWindow(bool hidden) {
    window_->setPreventClose(true);
    window_->resize(MainWindow::kSize);
    if (hidden) {
        window_->hide();
        return;
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centres the frame, not just the client area, within the screen's available geometry.
        // With no primary screen, the position is left as it is.
        QRect frame = window_->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window_->move(frame.topLeft());
    }
    showAndFocus();
}

void CorvaneApp::setUpTray(const QString& iconPath) {
    tray_ = std::make_unique<QSystemTrayIcon>();
    QImageReader icon(iconPath);
    if (icon.canRead()) {
        tray_->setIcon(QIcon(iconPath));
        window_->setWindowIcon(tray_->icon());
    } else {
        AppLog::instance().write("Трей: не удалось поставить значок: " + iconPath + ": " +
                                 icon.errorString());
    }
    _applyTrayMenu();
    tray_->setToolTip(QStringLiteral("Corvane"));
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](auto reason) {
        // Single and double clicks open the window; other activations do nothing here.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
            showAndFocus();
        }
    });
    if (!tray_->icon().isNull()) {
        tray_->show();
    }
}

void CorvaneApp::showAndFocus() {
    // show() alone does not undo minimizing, so showNormal comes first.
    if (window_->isMinimized()) {
        window_->showNormal();
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void CorvaneApp::onTrayMenuItemClick(const QString& key) {
    if (key == QLatin1String("show")) {
        showAndFocus();
    } else if (key == QLatin1String("exit")) {
        _exitApp();
    }
}

void CorvaneApp::onWindowClose() {
    // askOnClose wins; closeToTray is consulted only when asking is off.
    if (settings_.askOnClose) {
        const auto choice = _askClose();
        // Cancelled: the window stays as it is.
        if (!choice) {
            return;
        }
        if (*choice == CloseChoice::Tray) {
            window_->hide();
        } else {
            _exitApp();
        }
        return;
    }
    if (settings_.closeToTray) {
        window_->hide();
    } else {
        _exitApp();
    }
}

std::optional<CloseChoice> CorvaneApp::_askClose() {
    // With no central widget, no dialog is shown and the answer is Exit.
    if (window_->centralWidget() == nullptr) {
        return CloseChoice::Exit;
    }
    CloseDialog dialog(settings_, window_.get());
    // exec() runs a nested event loop until the dialog closes.
    dialog.exec();
    return dialog.choice();
}

void CorvaneApp::_applyTrayMenu() {
    if (!tray_) {
        return;
    }
    auto menu = std::make_unique<QMenu>();
    // The keys travel in the action data, so the translated texts can change freely. The whole
    // menu is rebuilt, which is how a language change reaches it.
    menu->addAction(corvane::tr("tray_open"))->setData(QStringLiteral("show"));
    menu->addSeparator()->setEnabled(false);
    menu->addAction(corvane::tr("tray_exit"))->setData(QStringLiteral("exit"));
    connect(menu.get(), &QMenu::triggered, this,
            [this](QAction* action) { onTrayMenuItemClick(action->data().toString()); });
    tray_->setContextMenu(menu.get());
    // The old menu goes only after the tray has let go of it.
    trayMenu_ = std::move(menu);
}

void CorvaneApp::_onLangChange() {
    // Every widget rebuilds its texts in its changeEvent; later screens follow
    // without the root object knowing them. A widget passes the event on to
    // its children, so only the top-level ones get it from here.
    QEvent change(QEvent::LanguageChange);
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        QCoreApplication::sendEvent(widget, &change);
    }
    _applyTrayMenu();
}

// The task is discarded: _leave runs until its first suspension and then goes on by itself.
void CorvaneApp::_exitApp() { static_cast<void>(_leave()); }

QCoro::Task<> CorvaneApp::_leave() {
    // leaving_ is set before any await, so a click during dispose returns here.
    if (leaving_) {
        co_return;
    }
    leaving_ = true;
    if (tray_) {
        tray_->hide();
        tray_.reset();
    }
    if (home_) {
        // This object may be destroyed while dispose is awaited, so the guard is checked before
        // touching any member.
        QPointer<CorvaneApp> self(this);
        co_await home_->state().dispose();
        if (!self) {
            co_return;
        }
    }
    // Lets the window really close now that the sessions have ended.
    window_->setPreventClose(false);
    if (hooks_.releaseInstance) {
        hooks_.releaseInstance();
    }
    if (hooks_.exitProcess) {
        hooks_.exitProcess();
    }
}

void CorvaneApp::_syncKeepAlive() {
    // The watchdog runs only while hosting is active.
    keepAlive_.setActive(settings_.hostingActive);
}

void CorvaneApp::onWindowMinimize() {
    AppLog::instance().write(QStringLiteral("Окно: свёрнуто"));
}

void CorvaneApp::onWindowRestore() {
    AppLog::instance().write(QStringLiteral("Окно: развёрнуто (restore)"));
}

void CorvaneApp::onWindowMaximize() {
    AppLog::instance().write(QStringLiteral("Окно: развёрнуто (maximize)"));
}

}  // namespace corvane
