/*
 * Turns the Windows start-with-session entry on or off by running the "reg" tool on the per-user
 * Run key. The value holds launchCommand's quoted path with "--tray". The result and exit code go
 * to the log.
 */
#include <QCoreApplication>
#include <QDir>

#include "app/core/app_log.h"
#include "app/directory/autostart.h"
#include "app/directory/child_process.h"

namespace corvane {
namespace {

const QString kRunKey = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");

}  // namespace

QString Autostart::launchCommand(const QString& executable) {
    return "\"" + QDir::toNativeSeparators(executable) + "\" --tray";
}

QCoro::Task<bool> Autostart::set(bool enabled) {
    const QStringList arguments =
        enabled ? QStringList{"add", kRunKey, "/v", "Corvane", "/t", "REG_SZ", "/d",
                              launchCommand(QCoreApplication::applicationFilePath()), "/f"}
                : QStringList{"delete", kRunKey, "/v", "Corvane", "/f"};
    const QString program("reg");
    // A negative limit makes runTool wait for "reg" however long it takes.
    const ToolResult result = co_await runTool(program, arguments, std::chrono::milliseconds(-1));
    if (!result.started) {
        AppLog::instance().write("Автозапуск ошибка: " + result.error);
        co_return false;
    }
    AppLog::instance().write(QStringLiteral("Автозапуск %1: exit=%2")
                                 .arg(enabled ? "вкл" : "выкл")
                                 .arg(result.exitCode));
    // "/f" overwrites an existing value without a prompt. When disabling, the exit code is logged
    // but not checked: "reg delete" fails on a missing value, and that still counts as removed.
    co_return enabled ? result.exitCode == 0 : true;
}

}  // namespace corvane
