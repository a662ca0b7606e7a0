/*
 * Whole-file text helpers: a read yields the trimmed text or none, and a write creates the folder
 * and replaces the file only if the commit succeeds.
 */
#include "app/core/text_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace corvane {

std::optional<QString> readTrimmedText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QString text = QString::fromUtf8(file.readAll()).trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

bool writeText(const QString& path, const QByteArray& bytes) {
    // The parent folders are made first so that opening the save file in a new folder can succeed.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Write-then-rename: a crash mid-write never leaves a half file behind.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write(bytes);
    return file.commit();
}

}  // namespace corvane
