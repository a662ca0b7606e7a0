#include "app/directory/update_script.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

namespace corvane {

namespace {

// The service binary and its mode that copy an update folder out of the
// user's reach and run the copied script (service/update_hand_over_win.cpp).
constexpr char kStageUpdateProgram[] = "qx-host-svc.exe";
constexpr char kStageUpdateMode[] = "stage-update";

QString windowsPath(QString path) { return path.replace('/', '\\'); }

// The script's own folder as cmd expands it, with a final backslash. The
// elevated hand-over runs a copy of the whole update folder from elsewhere,
// so the script names nothing by where it was written.
constexpr char kScriptFolder[] = "%~dp0";

// A folder inside the update folder, as seen from the script. Never with a
// final backslash: robocopy would read it as escaping the closing quote.
QString besideScript(const UpdatePaths& paths, const QString& path) {
    Q_ASSERT(path.startsWith(paths.updateDir + "/"));
    return kScriptFolder + windowsPath(path.mid(paths.updateDir.size() + 1));
}

// A PowerShell string literal: single quotes take everything literally but
// themselves, which are doubled (a user name such as O'Neil is in TEMP).
QString powershellLiteral(QString text) { return "'" + text.replace("'", "''") + "'"; }

}  // namespace

QByteArray windowsUpdateScript(const UpdatePaths& paths) {
    const QString source = besideScript(paths, paths.sourceDir);
    const QString install = windowsPath(paths.installDir);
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
        "rmdir /s /q \"" + QString(kScriptFolder) + "\"",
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
        "systemctl --no-ask-password stop qx-host-svc.service >/dev/null 2>&1\n"
        "i=0\n"
        "while pgrep -x qx-host-svc >/dev/null 2>&1 && [ $i -lt 15 ]; do\n"
        "  sleep 1; i=$((i+1))\n"
        "done\n"
        "n=0\n"
        "until cp -Rf -- \"$source\"/. \"$install\"/; do\n"
        "  n=$((n+1)); [ $n -ge 10 ] && break; sleep 1\n"
        "done\n"
        "systemctl --no-ask-password start qx-host-svc.service >/dev/null 2>&1\n"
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

QStringList windowsElevationArguments(const UpdatePaths& paths) {
    const QString service = windowsPath(paths.installDir + "/" + kStageUpdateProgram);
    const QString update = windowsPath(paths.updateDir);
    return {"-NoProfile", "-WindowStyle", "Hidden", "-Command",
            "Start-Process -FilePath " + powershellLiteral(service) +
                " -Verb RunAs -WindowStyle Hidden -ArgumentList " + powershellLiteral(kStageUpdateMode) + "," +
                powershellLiteral("\"" + update + "\"")};
}

bool launchUpdateScript(const UpdatePaths& paths, [[maybe_unused]] qint64 waitPid) {
    const QString script = QDir::toNativeSeparators(paths.updateDir + "/" + updateScriptName());
#ifdef Q_OS_WIN
    if (paths.installDir.toLower().contains(QStringLiteral("program files"))) {
        // Writing there needs administrator rights. What runs elevated is the
        // service binary of the installation, which only administrators can
        // change; it copies the update folder out of the reach of the user's
        // other programs before anything of it runs.
        return QProcess::startDetached(QStringLiteral("powershell"), windowsElevationArguments(paths));
    }
    return QProcess::startDetached(QStringLiteral("cmd"), {"/c", script});
#else
    return QProcess::startDetached(QStringLiteral("/bin/sh"),
                                   {script, QString::number(waitPid), paths.sourceDir,
                                    paths.installDir, paths.updateDir});
#endif
}

}  // namespace corvane
