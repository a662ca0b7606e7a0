// Entry point: brings the application up in a fixed order (nothing can be
// logged before the log is open, and a second copy must leave before it
// touches the window or the tray).
#include <QApplication>
#include <QLocale>

#include "app/core/app_log.h"
#include "app/core/app_settings.h"
#include "app/core/app_theme.h"
#include "app/core/data_paths.h"
#include "app/core/launch_args.h"
#include "app/corvane_video/video_plugin_host.h"
#include "app/directory/service_control.h"
#include "app/shell/corvane_app.h"
#include "app/shell/display_loss.h"
#include "app/shell/single_instance.h"
#include "app/shell/termination_requests.h"

using namespace corvane;

int main(int argc, char** argv) {
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));
    // The tray keeps the application alive while the window is hidden.
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's own texts stay English; ours all go through corvane::tr.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    gLaunchArgs = QApplication::arguments().mid(1);

    AppSettings& settings = AppSettings::instance();
    settings.load();

    AppLog::instance().init();

    SingleInstance instance(paths::dataDir());
    CorvaneApp* root = nullptr;
    if (!instance.claim([&root] {
            if (root != nullptr) {
                root->showAndFocus();
            }
        })) {
        AppLog::instance().write(
            QStringLiteral("Уже запущена другая копия — показываю её окно и выхожу"));
        return 0;
    }

    // Requests reach the main thread only once its loop runs, when the root
    // object exists; installed early so that no signal finds the defaults.
    TerminationRequests termination([&root](const QString& name) {
        AppLog::instance().write(QStringLiteral("Получен %1 — завершаю сессии и выхожу").arg(name));
        if (root != nullptr) {
            root->_exitApp();
        }
    });

    HostService::start();
    // Before the window: sessions reach the plug-in from their first moment.
    VideoPluginHost videoPlugin;

    const bool hidden = launchedHidden();

    applyDarkTheme(qtApp);
    CorvaneApp app(settings,
                   {[&instance] { instance.release(); }, [] { QCoreApplication::exit(0); }});
    root = &app;
    app.setUpWindow(hidden);
    app.setUpTray(paths::assetsDir() + "/icon/app.ico");

    // Once everything the quit path uses is up.
    DisplayLoss displayLoss([&root] {
        if (root != nullptr) {
            root->_exitApp();
        }
    });

    const int code = QApplication::exec();
    root = nullptr;
    return code;
}
