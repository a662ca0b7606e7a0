// The two-pane file manager of a controller session: this computer on the
// left, the host on the right, copies between them through a queue of tasks
// that the session carries out one file at a time, rename and delete on
// either side, drops from the desktop. The keyboard works the panes (see
// FilePane) and F5 copies the active pane's selection to the other side.
// Opened over the session screen;
// everything it starts keeps running when it goes, without touching it.
// UI thread only.
#pragma once

#include "app/core/path_store.h"
#include "app/host/local_fs.h"

#include <QPointer>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

class QLabel;
class QLayout;

namespace corvane {

class FileCopyQueue;
class FilePane;
class RtcSession;

class FileManagerPage : public QWidget {
    Q_OBJECT
public:
    FileManagerPage(RtcSession& session, const QString& hostId, PathStore pathStore = PathStore(),
                    QWidget* parent = nullptr);
    ~FileManagerPage() override;

    FilePane& localPane() const { return *local_; }
    FilePane& remotePane() const { return *remote_; }
    QString status() const;
    // A copy, rename, delete or local drop is under way.
    bool busy() const;
    bool queueRunning() const;

    // "→" (upload) and "←" (download): the source pane's selection into the queue.
    void enqueueSelection(bool upload);
    // The banner's cancel: empties the queue and cancels the running transfer.
    void cancelQueue();

signals:
    void closeRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    QLayout* _buildTitleBar(const QString& hostId);
    QLayout* _buildPanes(const QString& hostId);
    void _wirePane(FilePane* pane);

    // Listing (file_manager_page.cpp).
    QCoro::Task<> _init();
    QCoro::Task<> _loadLocal(std::optional<QString> path);
    QCoro::Task<> _loadRemote(std::optional<QString> path);
    QCoro::Task<> _reload(FilePane* pane);
    QCoro::Task<> _afterQueue();

    // What the user does to the entries (file_manager_actions.cpp).
    QCoro::Task<> _rename(FilePane* pane);
    QCoro::Task<> _delete(FilePane* pane);
    // The target pane's folder when the user agreed to copy `count` objects
    // into it; none when not, or when the page went meanwhile.
    QCoro::Task<std::optional<QString>> _confirmCopyInto(FilePane* target, QString title, qsizetype count, QString yes);
    QCoro::Task<> _onDrop(FilePane* target, QList<FsEntry> entries, std::optional<QString> sourceFolder);
    QCoro::Task<> _onOsDrop(FilePane* target, QStringList paths);

    FilePane* _activePane() const { return activeLocal_ ? local_ : remote_; }
    void _setStatus(const QString& text);

    QPointer<RtcSession> session_;
    const PathStore pathStore_;
    bool activeLocal_ = true;
    bool busy_ = false;

    FileCopyQueue* queue_;
    FilePane* local_;
    FilePane* remote_;
    QLabel* status_;
};

}  // namespace corvane
