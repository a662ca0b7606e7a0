#include "app/session/transfer_files.h"

#include "app/core/data_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <qcoro/qcorotimer.h>

namespace corvane {

QString downloadsDir() { return paths::documentsDir() + QStringLiteral("/Corvane/Downloads"); }

std::optional<QString> receivedFileName(const QString& announced) {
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
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const qsizetype cut = existing.lastIndexOf(QLatin1Char('/'));
        if (cut <= 0) {
            break;
        }
        rest = existing.mid(cut) + rest;
        existing.truncate(cut);
    }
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
    if (!outer.endsWith(QLatin1Char('/'))) {
        outer += QLatin1Char('/');
    }
    return inner.startsWith(outer, cs);
}

QCoro::Task<PrefixHash> hashFilePrefix(QString path, qint64 bytes) {
    using namespace std::chrono_literals;
    constexpr qint64 kStep = 4 * 1024 * 1024;
    PrefixHash out;
    out.running = std::make_shared<QCryptographicHash>(QCryptographicHash::Sha256);
    QCryptographicHash prefix(QCryptographicHash::Sha256);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        co_return out;
    }
    qint64 left = bytes;
    while (left > 0) {
        const QByteArray block = file.read(std::min(left, kStep));
        if (block.isEmpty()) {
            co_return out;
        }
        prefix.addData(block);
        out.running->addData(block);
        left -= block.size();
        if (left > 0) {
            // Large partial files must not freeze the screens.
            auto pause = QCoro::sleepFor(0ms);
            co_await pause;
        }
    }
    out.ok = true;
    out.digest = prefix.result();
    co_return out;
}

}  // namespace corvane
