/*
 * Widget-free helpers for the file manager: byte counts and transfer rates as localised text, the
 * click rules of a pane's row selection, and expanding an upload of one local entry into per-file
 * CopyJobs in label order.
 */
#include "app/screens/file_manager_model.h"

#include "app/core/i18n.h"

#include <QDirIterator>
#include <QFileInfo>
#include <cmath>

namespace corvane::file_manager {

QString fmtSize(qint64 bytes) {
    const auto unit = [](const char* key) { return QLatin1Char(' ') + corvane::tr(QLatin1String(key)); };
    const double value = static_cast<double>(bytes);
    // Below 1024 bytes the count is shown whole. For example 1536 gives "1.5 KB", and 5368709120
    // gives "5.00 GB".
    if (bytes < 1024) {
        return QString::number(bytes) + unit("u_b");
    }
    if (bytes < 1048576) {
        return QString::number(value / 1024.0, 'f', 1) + unit("u_kb");
    }
    // From 1048576 bytes up to one byte under 1073741824, the value stays in MB with one decimal.
    if (bytes >= 1073741824) {
        return QString::number(value / 1073741824.0, 'f', 2) + unit("u_gb");
    }
    return QString::number(value / 1048576.0, 'f', 1) + unit("u_mb");
}

QString fmtSpeed(qint64 bytesPerSecond) {
    // Zero and negative rates give an empty string.
    if (bytesPerSecond < 1) {
        return QString();
    }
    const double value = static_cast<double>(bytesPerSecond);
    // From 1048576 B/s the rate is shown in MB/s with one decimal; below that in whole KB/s, e.g.
    // 524288 gives "512 KB/s".
    if (bytesPerSecond > 1048575) {
        return QString::number(value / 1048576.0, 'f', 1) + QLatin1Char(' ') + corvane::tr(QStringLiteral("u_mbs"));
    }
    return QString::number(value / 1024.0, 'f', 0) + QLatin1Char(' ') + corvane::tr(QStringLiteral("u_kbs"));
}

void PaneSelection::clear() {
    rows_.clear();
    anchor_.reset();
}

void PaneSelection::click(int row, int rowCount, bool shift, bool control) {
    if (shift) {
        // Shift with no anchor, or with the anchor or the row outside rowCount, selects only the
        // row. No Shift click moves the anchor.
        if (!anchor_ || *anchor_ >= rowCount || row >= rowCount) {
            rows_ = {row};
            return;
        }
        rows_.clear();
        // Shift from anchor 5 to row 2 selects rows 2, 3, 4 and 5, replacing any earlier
        // selection.
        for (int i = std::min(*anchor_, row); i <= std::max(*anchor_, row); ++i) {
            rows_.append(i);
        }
        return;
    }
    if (control) {
        // Control toggles the row: it is removed if present and appended otherwise.
        if (!rows_.removeOne(row)) {
            rows_.append(row);
        }
    } else {
        rows_ = {row};
    }
    // Plain and Control clicks make the clicked row the anchor, even when Control just deselected
    // it.
    anchor_ = row;
}

CollectedJobs collectUpload(const FsEntry& entry, const QString& sourceFolder, const QString& destFolder) {
    CollectedJobs out;
    const QString source = joinPath(sourceFolder, entry.name);
    if (!entry.isDir) {
        out.jobs.append(CopyJob{source, destFolder + QLatin1Char('/') + entry.name, entry.name, entry.size});
        return out;
    }
    const QFileInfo folder(source);
    if (!folder.isDir() || !folder.isReadable()) {
        out.error = source;
        return out;
    }
    // base is in "/" form, so mid(base.size()) strips the folder's own path on any platform. With
    // entry "docs", a file "x.txt" in its subfolder "sub" gets the label "docs/sub/x.txt".
    const QString base = QDir::fromNativeSeparators(folder.absoluteFilePath());
    // Lists files only, hidden and system ones included, recursing into subfolders, so empty
    // folders yield no jobs.
    QDirIterator it(source, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    QList<CopyJob> jobs;
    while (it.hasNext()) {
        const QString file = it.next();
        const QFileInfo info(file);
        const QString below = QDir::fromNativeSeparators(info.absoluteFilePath()).mid(base.size());
        const QString relative = entry.name + below;
        jobs.append(CopyJob{QDir::toNativeSeparators(info.absoluteFilePath()), destFolder + QLatin1Char('/') + relative,
                            relative, info.size()});
    }
    // The order of a directory walk is the file system's; a stable order reads better.
    std::sort(jobs.begin(), jobs.end(), [](const CopyJob& a, const CopyJob& b) { return a.label < b.label; });
    out.jobs = jobs;
    return out;
}

}  // namespace corvane::file_manager
