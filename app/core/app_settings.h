// The process-wide user settings: observable values that the screens bind to
// and the session engine reads, persisted in "settings.json" in the data
// folder. Main thread only. Nothing here ever reports an error: unreadable or
// malformed files leave the current values, failed writes are dropped.
#pragma once

#include <QMap>
#include <QString>

#include "app/core/observable.h"
#include "app/core/secret_codec.h"

namespace corvane {

class AppSettings {
public:
    // The settings of this process, kept in the data folder.
    static AppSettings& instance();

    // Settings kept in dataDir; for tests and tools.
    explicit AppSettings(QString dataDir);
    AppSettings(const AppSettings&) = delete;
    AppSettings& operator=(const AppSettings&) = delete;

    // Persisted, in the file's order.
    Observable<bool> clipboardSync{true};
    Observable<bool> autoAccept{false};
    Observable<bool> matrixIntro{true};
    Observable<bool> askOnClose{true};
    Observable<bool> closeToTray{true};
    Observable<QString> language{QStringLiteral("ru")};
    Observable<bool> autostart{false};
    Observable<int> frameRate{30};
    Observable<QString> videoCodec{QStringLiteral("auto")};
    Observable<QString> videoEngine{QStringLiteral("native")};
    Observable<int> monitorIndex{0};
    Observable<bool> viewOnly{false};
    Observable<QString> accessPassword{QString()};  // secret
    Observable<bool> showRemoteCursor{false};
    Observable<QMap<QString, QString>> savedPasswords{{}};  // partner ID -> password (secret)

    // Not persisted.
    Observable<bool> hostingActive{false};
    // Six characters, made on first read and kept for the life of the
    // process unless renewed.
    const QString& sessionPassword();
    // A fresh session password, after guessing was seen.
    void renewSessionPassword() { sessionPassword_ = _genSessionPassword(); }

    // Re-applies the file: keys read before the first malformed value keep
    // their new values, the rest keep what they had. No file: nothing changes.
    void load();
    // Writes all persisted keys, compactly, in the file's order.
    void save();

    static QString _genSessionPassword();
    QString _file() const;

private:
    QString dataDir_;
    SecretCodec secrets_;
    QString sessionPassword_;
};

}  // namespace corvane
