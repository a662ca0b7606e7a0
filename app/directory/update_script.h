// The hand-over script that replaces the installation after the application
// has exited: stop the host service, copy the new files with retries, start
// the service and the new application, remove the update folder.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

struct UpdatePaths {
    QString updateDir;   // the run's folder under the temporary folder
    QString sourceDir;   // the unpacked files to copy, inside the update folder
    QString installDir;  // the folder of the running executable
};

// "update.bat": twelve lines, CR LF, paths with Windows separators. The
// source and update folders are named relative to the script's own folder
// ("%~dp0"), so a copy of the whole update folder runs unchanged.
QByteArray windowsUpdateScript(const UpdatePaths& paths);
// Where the installation needs administrator rights: the arguments of
// "powershell" that start the installation's own service binary elevated
// in its "stage-update" mode for the update folder.
QStringList windowsElevationArguments(const UpdatePaths& paths);
// "update.sh": takes its values as arguments ($1 pid to wait for, 0 for none;
// $2 source, $3 install folder, $4 update folder), so no path is ever parsed
// as shell text.
QByteArray linuxUpdateScript();

// The script file's name on this platform.
QString updateScriptName();
// Writes the script (flushed) into the update folder; none on success.
std::optional<QString> writeUpdateScript(const UpdatePaths& paths);
// Starts the script detached; false when it could not be started.
bool launchUpdateScript(const UpdatePaths& paths, qint64 waitPid);

}  // namespace corvane
