// The application's log file: "<Documents>/Corvane/corvane.log", one
// timestamped line per entry, appended synchronously. Logging never fails
// for its caller: a log that could not be opened makes every write a no-op.
// The file never grows past kMaxBytes, also while running: a partner's
// requests are logged, so a long run must not fill the disk.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QMutex>
#include <QString>

namespace corvane {

class AppLog {
public:
    // The log of this process.
    static AppLog& instance();

    AppLog() = default;
    AppLog(const AppLog&) = delete;
    AppLog& operator=(const AppLog&) = delete;

    // Opens the log under the Documents folder (CORVANE_DOCUMENTS_DIR if set).
    void init();
    // Opens "<documentsDir>/Corvane/corvane.log"; a file longer than
    // kMaxBytes is emptied first.
    void init(const QString& documentsDir);
    // Appends one line; a line that would take the file past kMaxBytes
    // empties it first.
    void write(const QString& text);
    // The file's full path, or "лог недоступен" when the log is not open.
    QString path() const;

    // "[YYYY-MM-DDTHH:MM:SS.mmm(uuu)] text\n" in local time; the microsecond
    // digits only when they are not zero.
    static QByteArray formatLine(qint64 microsSinceEpoch, const QString& text);

    static constexpr qint64 kMaxBytes = 3'145'728;

private:
    mutable QMutex mutex_;
    QFile file_;
};

}  // namespace corvane
