// This machine's own file system as the file manager sees it: one folder or
// the drive list as a listing record (the same JSON that answers a partner's
// listing request), and the path helpers used on both sides of a session.
// Paths keep the separator style of the side they come from, so a Windows
// host's paths stay Windows paths on a Linux controller and the other way
// round. Main thread; listings read the disk synchronously.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

// The listing record of one folder ({"path", "drives": [], "entries"}), of the
// drives when path is absent or empty ({"path": null, "drives", "entries": [],
// "home"}), or of a failure ({"path", "drives": [], "entries": [], "error"}).
// Entries are {"n": name, "d": folder, "s": size}, folders first, then by
// lower-case name. Never fails: a failure is the third shape.
QJsonObject listLocalFs(const std::optional<QString>& path);

// The user's home folder: USERPROFILE, else HOME; none when neither is set.
std::optional<QString> localHome();

// The roots a user picks from: drive letters on Windows; "/" and the mounted
// volumes under /media, /mnt and /run/media on Linux.
QStringList localDriveRoots();

// "\" when the path holds one anywhere, else "/".
QString sepOf(const QString& path);
// dir + name with one separator of dir's style between them.
QString joinPath(const QString& dir, const QString& name);
// The folder above path; none means the drive list (for a drive root, "/",
// an empty path or a name without any separator).
std::optional<QString> parentPath(const std::optional<QString>& path);

// One row of a listing record as a reader takes it: "s" as any number
// (truncated), "d" true only for the literal true.
struct FsEntry {
    QString name;
    bool isDir = false;
    qint64 size = 0;
};

// A listing record read leniently: missing arrays count as empty, drives are
// taken as texts.
struct FsListing {
    std::optional<QString> path;
    QStringList drives;
    QList<FsEntry> entries;
    std::optional<QString> home;
    std::optional<QString> error;
};
FsListing readListing(const QJsonObject& record);

}  // namespace corvane
