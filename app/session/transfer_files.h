// File-system helpers of the transfer: where received files go, which names
// and targets from the partner are acceptable, and the SHA-256 of a file's
// first bytes that lets both sides check a resume.
#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace corvane {

// <Documents>/Corvane/Downloads.
QString downloadsDir();

// The last component of a partner's name (after the last "\" or "/"); none
// when nothing usable is left: empty, "." or "..", or a NUL or other control
// character anywhere.
std::optional<QString> receivedFileName(const QString& announced);

// The partner's "dest" as a path of this machine (Windows separators on Windows).
QString localPathOf(const QString& dest);

// Whether path lies in folder or below it, after resolving "..", symbolic
// links of the parts that exist and (on Windows) letter case.
bool isInsideFolder(const QString& path, const QString& folder);

// The digest of the file's first `bytes` and a hash already fed with them, to
// be continued with the bytes that follow. Reads in steps and yields to the
// event loop between them; ok is false when the file is shorter or unreadable.
struct PrefixHash {
    bool ok = false;
    QByteArray digest;
    std::shared_ptr<QCryptographicHash> running;
};
QCoro::Task<PrefixHash> hashFilePrefix(QString path, qint64 bytes);

}  // namespace corvane
