/*
 * Runs copy tasks one after another as a chain of coroutines. enqueue appends a task and starts
 * _process when the queue is idle. _process takes tasks in order and awaits _runTask for each.
 * _runTask first turns the task's entries into single-file CopyJobs, using collectUpload for local
 * folders and the recursive _walkRemote for host folders, then copies them one at a time through
 * the session. running_, cancelRequested_, currentTask_, jobs_ and jobIndex_ are what the
 * accessors expose, and changed() follows each change. After every await a QPointer check lets a
 * coroutine that outlives the queue return without touching it.
 */
#include "app/screens/file_copy_queue.h"

#include "app/core/i18n.h"
#include "app/session/rtc_session.h"

// Every awaited task and its arguments live in named variables: g++ 12
// destroys the temporaries of a co_await expression twice when the awaited
// coroutine finishes during the resume.

namespace corvane {

using file_manager::CopyJob;

namespace {

QString errorText(const QString& error) {
    return corvane::tr(QStringLiteral("fm_error"), {{QStringLiteral("e"), error}});
}

}  // namespace

FileCopyQueue::FileCopyQueue(RtcSession& session, QObject* parent) : QObject(parent), session_(&session) {}

void FileCopyQueue::enqueue(CopyTask task) {
    waiting_.append(std::move(task));
    emit changed();
    if (!running_) {
        // Started without awaiting; running_, set inside _process, turns later enqueues into plain
        // appends while the loop drains the list.
        static_cast<void>(_process());
    }
}

void FileCopyQueue::cancel() {
    // The flag is checked by the task loop in _process and the file loop in _runTask, so both stop
    // at their next check.
    cancelRequested_ = true;
    waiting_.clear();
    if (session_) {
        session_->cancelTransfer();
    }
    emit changed();
}

void FileCopyQueue::clearWaiting() {
    waiting_.clear();
    emit changed();
}

QCoro::Task<> FileCopyQueue::_process() {
    QPointer<FileCopyQueue> self(this);
    // A second start while the loop is active returns at once.
    if (running_) {
        co_return;
    }
    running_ = true;
    // Each run clears the flag, so cancelled() describes only the run that ended last.
    cancelRequested_ = false;
    while (!waiting_.isEmpty() && !cancelRequested_) {
        // currentTask_ keeps the running task visible to hasTasks(), since it is no longer in
        // waiting_.
        currentTask_ = waiting_.takeFirst();
        emit changed();
        auto running = _runTask(*currentTask_);
        co_await running;
        // When the queue was destroyed during the task, the loop returns without resetting state
        // or emitting.
        if (!self) {
            co_return;
        }
    }
    running_ = false;
    currentTask_.reset();
    emit changed();
    emit finished();
}

// Appends one job per file below folder, depth first. For folder "/h/docs", prefix "docs" and a
// child file "a.txt", the job goes to destFolder + "/docs/a.txt" with label "docs/a.txt". Returns
// false when the session or queue is gone or a deeper walk failed.
QCoro::Task<bool> FileCopyQueue::_walkRemote(QString folder, QString prefix, QString destFolder, QList<CopyJob>* jobs) {
    QPointer<FileCopyQueue> self(this);
    if (!session_) {
        co_return false;
    }
    auto listing = session_->listRemote(folder);
    const QJsonObject answer = co_await listing;
    const FsListing record = readListing(answer);
    if (!self) {
        co_return false;
    }
    for (const FsEntry& child : record.entries) {
        const QString path = joinPath(folder, child.name);
        const QString relative = prefix + QLatin1Char('/') + child.name;
        if (child.isDir) {
            auto deeper = _walkRemote(path, relative, destFolder, jobs);
            const bool walked = co_await deeper;
            if (!walked) {
                co_return false;
            }
        } else {
            jobs->append(CopyJob{path, destFolder + QLatin1Char('/') + relative, relative, child.size});
        }
    }
    co_return true;
}

QCoro::Task<> FileCopyQueue::_runTask(CopyTask task) {
    QPointer<FileCopyQueue> self(this);
    emit status(corvane::tr(QStringLiteral("fm_counting")));
    QList<CopyJob> jobs;
    for (const FsEntry& entry : task.entries) {
        if (task.upload) {
            const file_manager::CollectedJobs collected = file_manager::collectUpload(entry, task.sourceFolder, task.destFolder);
            // An unreadable local folder ends the whole task before any file is copied.
            if (collected.error) {
                emit status(errorText(*collected.error));
                co_return;
            }
            jobs += collected.jobs;
        } else if (!entry.isDir) {
            jobs.append(CopyJob{joinPath(task.sourceFolder, entry.name), joinPath(task.destFolder, entry.name), entry.name,
                                entry.size});
        } else {
            auto walking = _walkRemote(joinPath(task.sourceFolder, entry.name), entry.name, task.destFolder, &jobs);
            const bool walked = co_await walking;
            if (!self) {
                co_return;
            }
            if (!walked) {
                co_return;
            }
        }
    }
    // jobs_ is filled only once the whole list is known, so jobs() never shows a partial count.
    jobs_ = jobs;
    emit changed();
    for (int i = 0; i < jobs_.size() && !cancelRequested_; ++i) {
        jobIndex_ = i;
        emit changed();
        const CopyJob job = jobs_.at(i);
        if (!session_) {
            break;
        }
        std::optional<QString> failure;
        if (task.upload) {
            auto sending = session_->sendFile(job.source, job.dest);
            const rtc::Status sent = co_await sending;
            if (!sent.ok()) {
                failure = sent.error;
            }
        } else {
            auto getting = session_->getRemote(job.source, job.dest);
            const bool arrived = co_await getting;
            if (!arrived) {
                // A download reports only success, so the source path serves as the error text.
                failure = job.source;
            }
        }
        if (!self) {
            co_return;
        }
        // Failures are not reported once a cancel was requested. Otherwise the first failed file
        // ends the rest of this task, and _process moves on to the next waiting task.
        if (failure && !cancelRequested_) {
            emit status(errorText(*failure));
            break;
        }
    }
    jobs_.clear();
    // -1 means no file is being copied.
    jobIndex_ = -1;
    emit changed();
}

}  // namespace corvane
