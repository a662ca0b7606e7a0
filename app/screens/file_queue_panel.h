// The file manager's queue beside the panes: the files of the running task
// (copied, being copied with its progress, to come) and the tasks that
// wait. Shown only while the queue holds something. UI thread only.
#pragma once

#include "app/core/observable.h"

#include <QPointer>
#include <QWidget>

class QListWidget;

namespace corvane {

class FileCopyQueue;
class RtcSession;

class FileQueuePanel : public QWidget {
    Q_OBJECT
public:
    // The queue must outlive the panel.
    FileQueuePanel(FileCopyQueue& queue, RtcSession& session, QWidget* parent);

private:
    void _render();

    FileCopyQueue& queue_;
    QPointer<RtcSession> session_;
    QListWidget* list_;
    Subscription progressWatch_;
};

}  // namespace corvane
