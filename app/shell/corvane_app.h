// The root application object: the window with its first screen, the tray
// icon and menu, what the close button does, the window event log lines, the
// switch of language and the keep-alive watchdog. Main thread only.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/observable.h"
#include "app/shell/close_dialog.h"
#include "app/shell/keep_alive.h"

class QMenu;
class QSystemTrayIcon;

namespace corvane {

class AppSettings;
class HomePage;
class MainWindow;

// How the root object leaves the process; main gives the real ones, tests
// record the calls.
struct CorvaneAppHooks {
    std::function<void()> releaseInstance;  // SingleInstance::release
    std::function<void()> exitProcess;      // ends the process with exit code 0
};

class CorvaneApp : public QObject {
public:
    CorvaneApp(AppSettings& settings, CorvaneAppHooks hooks);
    ~CorvaneApp() override;

    // Start-up: prevent-close on, 1100 x 760 titled "Corvane"; hidden when
    // started with "--tray", else centred, shown and focused.
    void setUpWindow(bool hidden);
    // Start-up: icon (iconPath), menu and tooltip; failures are logged and skipped.
    void setUpTray(const QString& iconPath);

    MainWindow* window() const { return window_.get(); }
    QSystemTrayIcon* trayIcon() const { return tray_.get(); }
    QMenu* trayMenu() const { return trayMenu_.get(); }
    const KeepAliveWatchdog& keepAlive() const { return keepAlive_; }

    void showAndFocus();
    void onTrayMenuItemClick(const QString& key);
    void onWindowClose();
    void onWindowMinimize();
    void onWindowRestore();
    void onWindowMaximize();

    // Shows the close dialog; none when it was cancelled.
    std::optional<CloseChoice> _askClose();
    void _applyTrayMenu();
    void _onLangChange();
    // Leaves the application: the tray icon goes, the sessions end with a
    // "bye" each (partners see the end at once, not after their silence
    // limit), then the process ends. A second call while leaving does nothing.
    void _exitApp();
    void _syncKeepAlive();

private:
    QCoro::Task<> _leave();

    AppSettings& settings_;
    CorvaneAppHooks hooks_;
    std::unique_ptr<MainWindow> window_;
    QPointer<HomePage> home_;
    bool leaving_ = false;
    std::unique_ptr<QMenu> trayMenu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    KeepAliveWatchdog keepAlive_;
    // Last members: they go first, before what their listeners touch.
    Subscription languageSubscription_;
    Subscription hostingSubscription_;
};

}  // namespace corvane
