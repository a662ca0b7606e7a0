// The two-pane file manager of a controller session: this computer on the
// left, the host on the right, copies between them through a queue of tasks
// that the session carries out one file at a time, rename and delete on
// either side, drops from the desktop. Opened over the session screen;
// everything it starts keeps running when it goes, without touching it.
// UI thread only.
#pragma once

#include "app/core/observable.h"
#include "app/core/path_store.h"
#include "app/host/local_fs.h"
#include "app/screens/file_manager_model.h"

#include <QPointer>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace corvane {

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
    bool busy() const { return busy_; }
    bool queueRunning() const { return running_; }

    // "→" (upload) and "←" (download): the source pane's selection into the queue.
    void enqueueSelection(bool upload);
    // The banner's cancel: empties the queue and cancels the running transfer.
    void cancelQueue();

signals:
    void closeRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct CopyTask {
        QList<FsEntry> entries;
        bool upload = true;
        QString sourceFolder;
        QString destFolder;
    };

    QCoro::Task<> _init();
    QCoro::Task<> _loadLocal(std::optional<QString> path);
    QCoro::Task<> _loadRemote(std::optional<QString> path);
    void _enqueue(CopyTask task);
    QCoro::Task<> _processQueue();
    QCoro::Task<> _runTask(CopyTask task);
    QCoro::Task<bool> _walkRemote(QString folder, QString prefix, QString destFolder, QList<file_manager::CopyJob>* jobs);
    QCoro::Task<> _rename(FilePane* pane);
    QCoro::Task<> _delete(FilePane* pane);
    QCoro::Task<> _onDrop(FilePane* target, QList<FsEntry> entries, std::optional<QString> sourceFolder);
    QCoro::Task<> _onOsDrop(FilePane* target, QStringList paths);
    FilePane* _activePane() const { return activeLocal_ ? local_ : remote_; }
    QString _taskLabel(const CopyTask& task) const;
    void _setStatus(const QString& text);
    void _renderBanner();
    void _renderQueue();
    QWidget* _buildBanner();
    QWidget* _buildQueuePanel();

    QPointer<RtcSession> session_;
    const QString hostId_;
    const PathStore pathStore_;
    bool activeLocal_ = true;
    bool busy_ = false;
    bool running_ = false;
    bool cancelRequested_ = false;
    QList<CopyTask> waiting_;
    std::optional<CopyTask> currentTask_;
    QList<file_manager::CopyJob> jobs_;
    int jobIndex_ = -1;

    FilePane* local_;
    FilePane* remote_;
    QWidget* banner_;
    QLabel* bannerLabel_;
    QLabel* bannerPercent_;
    QLabel* bannerSpeed_;
    QProgressBar* bannerBar_;
    QWidget* queuePanel_;
    QListWidget* queueList_;
    QLabel* status_;
    Subscription labelWatch_;
    Subscription progressWatch_;
    Subscription speedWatch_;
};

}  // namespace corvane
