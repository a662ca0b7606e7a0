#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>

#include "app/core/app_log.h"
#include "app/core/text_file.h"
#include "app/directory/autostart.h"

namespace corvane {
namespace {

QString entryPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           "/autostart/corvane.desktop";
}

// An Exec= value: the path quoted with the characters that the desktop-entry
// format reserves inside quotes escaped, then the value's own escapes.
QString execValue(const QString& executable) {
    QString quoted;
    for (const QChar c : executable) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    QString line = "\"" + quoted + "\" --tray";
    line.replace('\\', QStringLiteral("\\\\"));
    line.replace('%', QStringLiteral("%%"));
    return line;
}

}  // namespace

QString Autostart::launchCommand(const QString& executable) {
    return "\"" + executable + "\" --tray";
}

QCoro::Task<bool> Autostart::set(bool enabled) {
    const QString path = entryPath();
    if (enabled) {
        const QByteArray entry = ("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Corvane\n"
                                  "Exec=" +
                                  execValue(QCoreApplication::applicationFilePath()) +
                                  "\n"
                                  "X-GNOME-Autostart-enabled=true\n")
                                     .toUtf8();
        if (!writeText(path, entry)) {
            AppLog::instance().write("Автозапуск ошибка: не удалось записать " + path);
            co_return false;
        }
        AppLog::instance().write(QStringLiteral("Автозапуск вкл: exit=0"));
        co_return true;
    }
    // Like "reg delete": a missing entry is a non-zero exit, and still removed.
    const int exitCode = QFile::remove(path) ? 0 : 1;
    AppLog::instance().write(QStringLiteral("Автозапуск выкл: exit=%1").arg(exitCode));
    co_return true;
}

}  // namespace corvane
