#include "app/directory/service_control.h"

#include <QStringList>

#include "app/directory/child_process.h"

namespace corvane {
namespace {

QCoro::Task<> control(QString action) {
#ifdef Q_OS_WIN
    const QString program("sc");
    const QStringList arguments{action, QString("QxHostSvc")};
#else
    const QString program("systemctl");
    const QStringList arguments{action, QString("qx-host-svc.service")};
#endif
    co_await runTool(program, arguments, HostService::kLimit);
}

}  // namespace

void HostService::start() { control(QString("start")); }

QCoro::Task<> HostService::stop() {
    const QString action("stop");
    co_await control(action);
}

}  // namespace corvane
