// The file manager's copy queue: tasks wait their turn; the running one is
// counted out into single files (a host folder by listing it, level by
// level) that the session copies one at a time. A failed file ends its task
// with a status line. Everything it starts keeps running when the file
// manager goes, without touching it. UI thread only.
#pragma once

#include "app/host/local_fs.h"
#include "app/screens/file_manager_model.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

namespace corvane {

class RtcSession;

// Entries of one folder copied into a folder of the other side.
struct CopyTask {
    QList<FsEntry> entries;
    bool upload = true;
    QString sourceFolder;
    QString destFolder;
};

class FileCopyQueue : public QObject {
    Q_OBJECT
public:
    explicit FileCopyQueue(RtcSession& session, QObject* parent = nullptr);

    // Starts the queue when it is not running.
    void enqueue(CopyTask task);
    // Empties the queue and cancels the running transfer.
    void cancel();
    // Drops the waiting tasks; the running one goes on.
    void clearWaiting();

    bool running() const { return running_; }
    // The last run was cancelled.
    bool cancelled() const { return cancelRequested_; }
    bool hasTasks() const { return currentTask_.has_value() || !waiting_.isEmpty(); }
    const QList<CopyTask>& waiting() const { return waiting_; }
    // The files of the running task; the one being copied is jobIndex().
    const QList<file_manager::CopyJob>& jobs() const { return jobs_; }
    int jobIndex() const { return jobIndex_; }

signals:
    // What the queue holds, or how far it is, changed.
    void changed();
    // A line for the file manager's status bar.
    void status(const QString& text);
    // The queue ran empty or was cancelled.
    void finished();

private:
    QCoro::Task<> _process();
    QCoro::Task<> _runTask(CopyTask task);
    QCoro::Task<bool> _walkRemote(QString folder, QString prefix, QString destFolder,
                                  QList<file_manager::CopyJob>* jobs);

    QPointer<RtcSession> session_;
    bool running_ = false;
    bool cancelRequested_ = false;
    QList<CopyTask> waiting_;
    std::optional<CopyTask> currentTask_;
    QList<file_manager::CopyJob> jobs_;
    int jobIndex_ = -1;
};

}  // namespace corvane
