// Unpacks an update archive. Entry names are checked before anything is
// written: an absolute name or one that climbs out with ".." refuses the
// whole archive, so an archive can never write outside its folder.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace corvane {

// Writes every entry under targetDir, in archive order; none on success,
// else what went wrong.
std::optional<QString> extractZip(const QByteArray& archive, const QString& targetDir);

// True for names that stay inside the target folder.
bool isSafeEntryName(const QString& name);

// Guards against archives that unpack to far more than any release.
inline constexpr qint64 kMaxExtractedBytes = 2LL * 1024 * 1024 * 1024;

}  // namespace corvane
