/*
 * Turns names and paths that come from a partner into local ones. receivedFileName keeps only a
 * final path component that has no control characters, and localPathOf only switches the
 * separators. isInsideFolder resolves both paths first, so that links and ".." are followed before
 * the prefix test.
 */
#include "app/session/transfer_files.h"

#include "app/core/data_paths.h"

#include <QDir>
#include <QFileInfo>

namespace corvane {

QString downloadsDir() { return paths::documentsDir() + QStringLiteral("/Corvane/Downloads"); }

std::optional<QString> receivedFileName(const QString& announced) {
    // Both separators count on every platform. With neither present, lastIndexOf gives -1 and cut
    // + 1 is 0, so the whole name stays; "a\\b/c.txt" cuts at "/" and gives "c.txt".
    const qsizetype cut = std::max(announced.lastIndexOf(QLatin1Char('\\')), announced.lastIndexOf(QLatin1Char('/')));
    const QString name = announced.mid(cut + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        return std::nullopt;
    }
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            return std::nullopt;
        }
    }
    return name;
}

QString localPathOf(const QString& dest) { return QDir::toNativeSeparators(dest); }

namespace {

// The absolute form with the longest existing ancestor resolved, so that a
// link or ".." cannot hide where the path really ends up.
QString resolved(const QString& path) {
    QString existing = QDir::cleanPath(QFileInfo(QDir::fromNativeSeparators(path)).absoluteFilePath());
    QString rest;
    // Strips components until an ancestor exists: for "/home/u/new/x.txt" with only "/home/u"
    // present, rest becomes "/new/x.txt". It stops at the root slash or when no slash is left.
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const qsizetype cut = existing.lastIndexOf(QLatin1Char('/'));
        if (cut <= 0) {
            break;
        }
        rest = existing.mid(cut) + rest;
        existing.truncate(cut);
    }
    // canonicalFilePath is empty when even the remaining ancestor does not exist, so the
    // unresolved form is kept.
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    return QDir::cleanPath((canonical.isEmpty() ? existing : canonical) + rest);
}

}  // namespace

bool isInsideFolder(const QString& path, const QString& folder) {
#ifdef _WIN32
    const Qt::CaseSensitivity cs = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity cs = Qt::CaseSensitive;
#endif
    const QString inner = resolved(path);
    QString outer = resolved(folder);
    if (inner.compare(outer, cs) == 0) {
        return true;
    }
    // The trailing slash keeps "/d/Downloads2" from counting as inside "/d/Downloads".
    if (!outer.endsWith(QLatin1Char('/'))) {
        outer += QLatin1Char('/');
    }
    return inner.startsWith(outer, cs);
}

}  // namespace corvane
