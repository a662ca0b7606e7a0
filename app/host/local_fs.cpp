/*
 * Lists local folders as JSON records with path, drives and entries keys, and reads such records
 * back into FsListing. An absent or empty path yields the drive list plus home; a failing path
 * yields an error record with empty arrays. Entries use the short keys n, d and s, and are sorted
 * with directories first, then by case-insensitive name. The path helpers split on a backslash
 * when the path contains one, otherwise on a slash.
 */
#include "app/host/local_fs.h"

#include "app/host/fs_path.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace corvane {
namespace {

namespace fs = std::filesystem;

QJsonObject failure(const QString& path, const QString& message) {
    return {{QStringLiteral("path"), path},
            {QStringLiteral("drives"), QJsonArray()},
            {QStringLiteral("entries"), QJsonArray()},
            {QStringLiteral("error"), message}};
}

QString errorText(const std::error_code& error) { return QString::fromLocal8Bit(error.message().c_str()); }

QJsonObject driveListing() {
    QJsonArray drives;
    for (const QString& root : localDriveRoots()) {
        drives.append(root);
    }
    const std::optional<QString> home = localHome();
    return {{QStringLiteral("path"), QJsonValue::Null},
            {QStringLiteral("drives"), drives},
            {QStringLiteral("entries"), QJsonArray()},
            {QStringLiteral("home"), home ? QJsonValue(*home) : QJsonValue(QJsonValue::Null)}};
}

}  // namespace

std::optional<QString> localHome() {
    // USERPROFILE is checked before HOME, so when both are set the first wins; a variable that is
    // set but empty still counts.
    for (const char* name : {"USERPROFILE", "HOME"}) {
        if (qEnvironmentVariableIsSet(name)) {
            return qEnvironmentVariable(name);
        }
    }
    return std::nullopt;
}

QJsonObject listLocalFs(const std::optional<QString>& path) {
    if (!path || path->isEmpty()) {
        return driveListing();
    }
    std::error_code error;
    fs::directory_iterator it(toFsPath(*path), error);
    if (error) {
        return failure(*path, errorText(error));
    }
    QList<FsEntry> entries;
    // increment() with an error code sets it instead of throwing, and the check after the loop
    // catches it.
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        FsEntry entry;
        entry.name = fromFsPath(it->path().filename());
        std::error_code kindError;
        // A failing kind or size query does not stop the listing: the entry counts as a file, or
        // its size as 0.
        entry.isDir = it->is_directory(kindError);
        if (!entry.isDir) {
            std::error_code sizeError;
            const auto size = it->file_size(sizeError);
            entry.size = sizeError ? 0 : static_cast<qint64>(size);
        }
        entries.append(entry);
    }
    // A listing that breaks off is a failure, never a partial list.
    if (error) {
        return failure(*path, errorText(error));
    }
    // The stable sort keeps directory order for names that differ only in case.
    std::stable_sort(entries.begin(), entries.end(), [](const FsEntry& a, const FsEntry& b) {
        if (a.isDir != b.isDir) {
            return a.isDir;
        }
        return a.name.toLower() < b.name.toLower();
    });
    QJsonArray rows;
    for (const FsEntry& entry : entries) {
        rows.append(QJsonObject{{QStringLiteral("n"), entry.name},
                                {QStringLiteral("d"), entry.isDir},
                                {QStringLiteral("s"), entry.size}});
    }
    return {{QStringLiteral("path"), *path}, {QStringLiteral("drives"), QJsonArray()}, {QStringLiteral("entries"), rows}};
}

QString sepOf(const QString& path) {
    return path.contains(QLatin1Char('\\')) ? QStringLiteral("\\") : QStringLiteral("/");
}

QString joinPath(const QString& dir, const QString& name) {
    // A directory ending in either separator gets no extra one: "C:\" plus "a" gives "C:\a", and
    // "/home" plus "a" gives "/home/a".
    if (dir.endsWith(sepOf(dir)) || dir.endsWith(QLatin1Char('\\')) || dir.endsWith(QLatin1Char('/'))) {
        return dir + name;
    }
    return dir + sepOf(dir) + name;
}

std::optional<QString> parentPath(const std::optional<QString>& path) {
    static const QRegularExpression driveRoot(QStringLiteral("^[A-Za-z]:\\\\?$"));
    static const QRegularExpression bareDrive(QStringLiteral("^[A-Za-z]:$"));
    // Drive roots such as "C:" or "C:\", "/" and empty input have no parent.
    if (!path || path->isEmpty() || driveRoot.match(*path).hasMatch() || *path == QLatin1String("/")) {
        return std::nullopt;
    }
    const QString sep = sepOf(*path);
    QString p = *path;
    if (p.endsWith(sep)) {
        p.chop(sep.size());
    }
    const qsizetype last = p.lastIndexOf(sep);
    if (last < 0) {
        return std::nullopt;
    }
    // A separator found only at the start means the parent is the root: "/home" gives "/".
    if (last == 0) {
        return sep;
    }
    QString parent = p.left(last);
    // A parent that is a bare drive gets its backslash back: "C:\Users" gives "C:\".
    if (bareDrive.match(parent).hasMatch()) {
        parent += QLatin1Char('\\');
    }
    return parent;
}

FsListing readListing(const QJsonObject& record) {
    FsListing listing;
    const auto text = [&record](const char* key) -> std::optional<QString> {
        const QJsonValue value = record.value(QLatin1String(key));
        return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
    };
    listing.path = text("path");
    listing.home = text("home");
    listing.error = text("error");
    for (const QJsonValue& drive : record.value(QStringLiteral("drives")).toArray()) {
        // Drives that are not strings are kept as their variant text instead of being dropped.
        listing.drives.append(drive.isString() ? drive.toString() : drive.toVariant().toString());
    }
    for (const QJsonValue& row : record.value(QStringLiteral("entries")).toArray()) {
        const QJsonObject entry = row.toObject();
        const QJsonValue size = entry.value(QStringLiteral("s"));
        // Sizes are truncated to whole bytes. Non-numbers, negatives, non-finite values and values
        // of 9.0e18 or more, which stay within qint64's range, become 0.
        const double bytes = size.isDouble() ? std::trunc(size.toDouble()) : 0.0;
        listing.entries.append(FsEntry{entry.value(QStringLiteral("n")).toString(),
                                       entry.value(QStringLiteral("d")) == QJsonValue(true),
                                       std::isfinite(bytes) && bytes > 0 && bytes < 9.0e18 ? static_cast<qint64>(bytes) : 0});
    }
    return listing;
}

}  // namespace corvane
