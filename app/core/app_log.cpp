/*
 * Keeps one log file per process and appends timestamped lines to it. instance() gives the shared
 * AppLog. init() closes any open file and reopens one under the given Documents folder. write()
 * formats the line outside the lock, then appends it under mutex_. path() reports the file. When
 * init has not run, or has failed, file_ stays closed and every write returns at once.
 */
#include "app/core/app_log.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <chrono>

#include "app/core/data_paths.h"

namespace corvane {

AppLog& AppLog::instance() {
    static AppLog log;
    return log;
}

void AppLog::init() {
    init(paths::documentsDir());
}

void AppLog::init(const QString& documentsDir) {
    QMutexLocker lock(&mutex_);
    file_.close();
    const QString folder = documentsDir + "/Corvane";
    // An empty folder, or one that cannot be created, leaves file_ closed, so later writes do
    // nothing.
    if (documentsDir.isEmpty() || !QDir().mkpath(folder)) {
        return;
    }
    file_.setFileName(folder + "/corvane.log");
    QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered;
    // A file already past kMaxBytes is opened with Truncate instead of Append, so it starts empty.
    if (QFileInfo(file_.fileName()).size() > kMaxBytes) {
        mode = QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered;
    }
    if (!file_.open(mode)) {
        file_.setFileName(QString());
    }
}

void AppLog::write(const QString& text) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const QByteArray line =
        formatLine(std::chrono::duration_cast<std::chrono::microseconds>(now).count(), text);
    QMutexLocker lock(&mutex_);
    if (!file_.isOpen()) {
        return;
    }
    // Past kMaxBytes the whole file is emptied rather than trimmed, and the new line starts it.
    if (file_.size() + line.size() > kMaxBytes) {
        file_.resize(0);
    }
    file_.write(line);
}

QString AppLog::path() const {
    QMutexLocker lock(&mutex_);
    return file_.isOpen() ? QDir::toNativeSeparators(file_.fileName())
                          : QStringLiteral("лог недоступен");
}

QByteArray AppLog::formatLine(qint64 microsSinceEpoch, const QString& text) {
    // Floor division keeps times before 1970 on the right millisecond.
    const qint64 millis =
        microsSinceEpoch >= 0 ? microsSinceEpoch / 1000 : -((-microsSinceEpoch + 999) / 1000);
    // micros is always 0..999. With -1500 µs, millis is -2 and micros is 500, so three zero-padded
    // digits are enough.
    const qint64 micros = microsSinceEpoch - millis * 1000;
    QString stamp = QDateTime::fromMSecsSinceEpoch(millis, Qt::LocalTime)
                        .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
    if (micros != 0) {
        stamp += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    }
    return "[" + stamp.toUtf8() + "] " + text.toUtf8() + "\n";
}

}  // namespace corvane
