// The file manager's logic that needs no widgets: number formats, the
// selection of one pane (Ctrl toggles, Shift extends from an anchor) and the
// list of files that copying a local entry means.
#pragma once

#include "app/host/local_fs.h"

#include <QList>
#include <QString>
#include <optional>

namespace corvane::file_manager {

// "1023 B", "1.5 KB", "1024.0 MB", "1.00 GB" with the localised units.
QString fmtSize(qint64 bytes);
// "" below 1 B/s, "512 KB/s", "1.0 MB/s".
QString fmtSpeed(qint64 bytesPerSecond);

// The selected rows of a pane, by index into its entries, in the order they
// were selected.
class PaneSelection {
public:
    void clear();
    // A click on row (of rowCount rows) with the modifiers held.
    void click(int row, int rowCount, bool shift, bool control);
    const QList<int>& rows() const { return rows_; }
    bool contains(int row) const { return rows_.contains(row); }
    std::optional<int> anchor() const { return anchor_; }

private:
    QList<int> rows_;
    std::optional<int> anchor_;
};

// One file of a copy: full source and destination paths, the label shown
// (the path below the copied folder's parent, "/" between components) and
// the size.
struct CopyJob {
    QString source;
    QString dest;
    QString label;
    qint64 size = 0;
};

// The files an upload of one local entry copies: a file itself, a folder's
// files at any depth (empty folders give none). Destinations are joined with
// "/", the receiver's side creates the folders. The error when a folder
// cannot be read.
struct CollectedJobs {
    QList<CopyJob> jobs;
    std::optional<QString> error;
};
CollectedJobs collectUpload(const FsEntry& entry, const QString& sourceFolder, const QString& destFolder);

}  // namespace corvane::file_manager
