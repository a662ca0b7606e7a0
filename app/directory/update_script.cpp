#include "app/directory/update_script.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

namespace corvane {

QByteArray windowsUpdateScript(const UpdatePaths& paths) {
    const QString source = QDir::toNativeSeparators(paths.sourceDir);
    const QString install = QDir::toNativeSeparators(paths.installDir);
    const QString update = QDir::toNativeSeparators(paths.updateDir);
    const QStringList lines{
        "@echo off",
        "timeout /t 2 /nobreak >nul",
        "sc stop QxHostSvc >nul 2>&1",
        "for /L %%i in (1,1,15) do (",
        "  tasklist /fi \"imagename eq qx-host-svc.exe\" 2>nul | find /i \"qx-host-svc.exe\" "
        ">nul || goto qxcopy",
        "  timeout /t 1 /nobreak >nul",
        ")",
        ":qxcopy",
        "robocopy \"" + source + "\" \"" + install +
            "\" /E /IS /IT /R:10 /W:1 /NFL /NDL /NJH /NJS /NC /NS /NP >nul",
        "sc start QxHostSvc >nul 2>&1",
        "start \"\" \"%SystemRoot%\\explorer.exe\" \"" + install + "\\Corvane.exe\"",
        "rmdir /s /q \"" + update + "\"",
    };
    return (lines.join("\r\n") + "\r\n").toUtf8();
}

QByteArray linuxUpdateScript() {
    return QByteArrayLiteral(
        "#!/bin/sh\n"
        "# Corvane update hand-over: runs after the application has exited.\n"
        "pid=\"$1\"; source=\"$2\"; install=\"$3\"; update=\"$4\"\n"
        "i=0\n"
        "while [ \"$pid\" != 0 ] && kill -0 \"$pid\" 2>/dev/null && [ $i -lt 150 ]; do\n"
        "  sleep 0.2; i=$((i+1))\n"
        "done\n"
        "systemctl stop qx-host-svc.service >/dev/null 2>&1\n"
        "i=0\n"
        "while pgrep -x qx-host-svc >/dev/null 2>&1 && [ $i -lt 15 ]; do\n"
        "  sleep 1; i=$((i+1))\n"
        "done\n"
        "n=0\n"
        "until cp -Rf -- \"$source\"/. \"$install\"/; do\n"
        "  n=$((n+1)); [ $n -ge 10 ] && break; sleep 1\n"
        "done\n"
        "systemctl start qx-host-svc.service >/dev/null 2>&1\n"
        "\"$install/corvane\" </dev/null >/dev/null 2>&1 &\n"
        "case \"$update\" in\n"
        "  */corvane_update_*) rm -rf -- \"$update\" ;;\n"
        "esac\n");
}

QString updateScriptName() {
#ifdef Q_OS_WIN
    return QStringLiteral("update.bat");
#else
    return QStringLiteral("update.sh");
#endif
}

std::optional<QString> writeUpdateScript(const UpdatePaths& paths) {
#ifdef Q_OS_WIN
    const QByteArray script = windowsUpdateScript(paths);
#else
    const QByteArray script = linuxUpdateScript();
#endif
    QFile file(paths.updateDir + "/" + updateScriptName());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(script) != script.size() || !file.flush()) {
        return "Не удалось записать скрипт обновления: " + file.errorString();
    }
    return std::nullopt;
}

bool launchUpdateScript(const UpdatePaths& paths, [[maybe_unused]] qint64 waitPid) {
    const QString script = QDir::toNativeSeparators(paths.updateDir + "/" + updateScriptName());
#ifdef Q_OS_WIN
    if (paths.installDir.toLower().contains(QStringLiteral("program files"))) {
        // Writing there needs administrator rights: ask for elevation.
        return QProcess::startDetached(
            QStringLiteral("powershell"),
            {"-NoProfile", "-WindowStyle", "Hidden", "-Command",
             "Start-Process -FilePath cmd.exe -Verb RunAs -WindowStyle Hidden -ArgumentList "
             "'/c','\"" + script + "\"'"});
    }
    return QProcess::startDetached(QStringLiteral("cmd"), {"/c", script});
#else
    return QProcess::startDetached(QStringLiteral("/bin/sh"),
                                   {script, QString::number(waitPid), paths.sourceDir,
                                    paths.installDir, paths.updateDir});
#endif
}

}  // namespace corvane
