/*
 * Local file operations for the file manager. Deletion recurses only into real folders. Copying
 * rebuilds a source folder's file tree under the destination, creates parent folders as needed,
 * and stops at the first file that fails.
 */
#include "app/screens/local_file_ops.h"

#include "app/host/local_fs.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace corvane::file_manager {

bool removeLocal(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink()) {
        return QDir(path).removeRecursively();
    }
    return QFile::remove(path);
}

std::optional<QString> localCopyInto(const QString& source, const QString& destFolder) {
    // The name is the part after the last backslash, then after the last slash, so both separator
    // styles work: "/home/u/docs" has no backslash, keeps the whole string, and yields "docs".
    const QString name = source.mid(source.lastIndexOf(QLatin1Char('\\')) + 1).section(QLatin1Char('/'), -1);
    const QFileInfo info(source);
    const auto copyOne = [](const QString& from, const QString& to) -> std::optional<QString> {
        QDir().mkpath(QFileInfo(to).path());
        QFile file(from);
        if (!file.copy(to)) {
            return file.errorString();
        }
        return std::nullopt;
    };
    if (!info.isDir()) {
        return copyOne(source, joinPath(destFolder, name));
    }
    const QString base = info.absoluteFilePath();
    QDirIterator it(source, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = QFileInfo(it.next()).absoluteFilePath();
        // Each file keeps its path relative to the source folder under destFolder/name: with
        // source /x/docs, the file /x/docs/a/b.txt goes to dest/docs/a/b.txt.
        if (auto error = copyOne(file, joinPath(destFolder, name) + file.mid(base.size()))) {
            return error;
        }
    }
    return std::nullopt;
}

}  // namespace corvane::file_manager
