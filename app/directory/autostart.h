// Start with the user's session, minimised to the tray ("--tray"): the
// per-user Run value "Corvane" on Windows, an XDG autostart entry
// ("<config>/autostart/corvane.desktop") on Linux. Results and failures show
// only in the log file and in the result. Main thread only.
#pragma once

#include <QString>
#include <QCoroTask>

namespace corvane {

class Autostart {
public:
    // Never throws. Enabling: true when the entry was written. Disabling:
    // always true, so that an entry that was not there counts as removed.
    static QCoro::Task<bool> set(bool enabled);

    // The running executable's full path in double quotes, a blank, "--tray".
    static QString launchCommand(const QString& executable);
};

}  // namespace corvane
