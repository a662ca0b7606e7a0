#include "app/directory/service_control.h"

#include <QFileInfo>
#include <QStringList>
#include <utility>

#include "app/core/app_log.h"
#include "app/directory/child_process.h"

namespace corvane {
namespace {

// Without systemd (a container, another init) systemctl can only print its
// own complaint at every start; the application says so once instead.
bool canControl() {
#ifdef Q_OS_WIN
    return true;
#else
    // What sd_booted() checks: the folder exists only under a running systemd.
    static const bool booted = QFileInfo::exists(QStringLiteral("/run/systemd/system"));
    static bool said = false;
    if (!booted && !std::exchange(said, true)) {
        AppLog::instance().write(QStringLiteral("Служба qx-host-svc: systemd не запущен — службой не управляю"));
    }
    return booted;
#endif
}

QCoro::Task<> control(QString action) {
#ifdef Q_OS_WIN
    const QString program("sc");
    const QStringList arguments{action, QString("QxHostSvc")};
#else
    // Never a password prompt: the service's polkit rule lets the session's
    // user do this, and anyone else is simply refused.
    const QString program("systemctl");
    const QStringList arguments{QString("--no-ask-password"), action,
                                QString("qx-host-svc.service")};
#endif
    co_await runTool(program, arguments, HostService::kLimit);
}

}  // namespace

void HostService::start() {
    // At every start of the application: the one call that must not repeat
    // systemctl's complaint where there is no systemd.
    if (canControl()) {
        control(QString("start"));
    }
}

QCoro::Task<> HostService::stop() {
    const QString action("stop");
    co_await control(action);
}

}  // namespace corvane
