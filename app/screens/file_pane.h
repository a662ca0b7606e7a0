// One pane of the file manager: a title with its buttons (rename, delete,
// home, drives, refresh), the folder shown, a summary line and the rows
// (drives, or ".." and the folder's entries). Rows are selected with the
// file manager's own rules, dragged to the other pane, and files dropped
// from the desktop are offered to the screen. The keyboard works the rows as
// in other two-pane file managers: arrows and typed names move the cursor,
// Enter opens, Backspace goes up, Space selects (with Ctrl or Shift as a
// click), Tab goes to the other pane. UI thread only.
#pragma once

#include "app/host/local_fs.h"
#include "app/screens/file_manager_model.h"

#include <QWidget>
#include <optional>

class QLabel;
class QListWidget;
class QKeyEvent;
class QMimeData;
class QProgressBar;
class QToolButton;

namespace corvane {

class FilePane : public QWidget {
    Q_OBJECT
public:
    FilePane(const QString& title, bool local, QWidget* parent = nullptr);

    bool isLocal() const { return local_; }
    const std::optional<QString>& path() const { return path_; }
    const std::optional<QString>& home() const { return home_; }
    const QList<FsEntry>& entries() const { return entries_; }
    const file_manager::PaneSelection& selection() const { return selection_; }
    // The selected entries in selection order.
    QList<FsEntry> selectedEntries() const;

    void setLoading(bool loading);
    // Shows a listing record: path, rows, drives, error; home when it has one.
    void showListing(const FsListing& listing);
    // Selects a row as a click with these modifiers would.
    void clickRow(int row, Qt::KeyboardModifiers modifiers);
    // Gives the keyboard to the rows.
    void focusRows();

    // The drag's payload between the two panes.
    static const char* const kDragMime;

signals:
    // Clicked or given the keyboard: the pane that commands act on.
    void activated();
    // Tab on the rows: the keyboard goes to the other pane.
    void otherPaneRequested();
    // Show this folder (none: the drive list).
    void openRequested(const std::optional<QString>& path);
    void renameRequested();
    void deleteRequested();
    // Entries dragged from the other pane were dropped here.
    void paneDrop(const QList<FsEntry>& entries, const std::optional<QString>& sourceFolder);
    // Files or folders dropped from the desktop.
    void osDrop(const QStringList& paths);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void _rebuild();
    void _paintSelection();
    void _updateSummary();
    // What a double-click on that list row does: opens a drive, "..", a folder.
    void _openRow(int listRow);
    bool _onRowsKey(const QKeyEvent* event);
    bool _onViewportEvent(QEvent* event);
    void _startDrag(int row);
    void _setHover(bool on);
    bool _acceptsDrag(const QMimeData* mime) const;
    // The entry index of a list row (none for "..", drives and the empty list).
    std::optional<int> _entryAt(int listRow) const;

    const bool local_;
    std::optional<QString> path_;
    QList<FsEntry> entries_;
    QStringList drives_;
    std::optional<QString> error_;
    std::optional<QString> home_;
    file_manager::PaneSelection selection_;

    QLabel* pathLine_;
    QLabel* summary_;
    QListWidget* list_;
    QProgressBar* loading_;
    QToolButton* rename_;
    QToolButton* delete_;
    QPoint pressAt_;
    std::optional<int> pressRow_;
};

}  // namespace corvane
