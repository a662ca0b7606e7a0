/*
 * Shows a FileCopyQueue's state as a list, rebuilt whole on every change of the queue and on every
 * progress update from the session. Jobs before jobIndex count as done, the one at jobIndex as
 * running with its progress and speed, and later ones as to come; waiting tasks follow under a
 * heading. The panel hides itself whenever the queue holds no tasks.
 */
#include "app/screens/file_queue_panel.h"

#include "app/core/i18n.h"
#include "app/screens/file_copy_queue.h"
#include "app/session/rtc_session.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace corvane {

using file_manager::CopyJob;
using file_manager::fmtSize;
using file_manager::fmtSpeed;

namespace {

// A one-entry upload of "report" reads "→ report"; a download of three entries reads "←" followed
// by the objects text with n=3.
QString taskLabel(const CopyTask& task) {
    const QString arrow = task.upload ? QStringLiteral("→") : QStringLiteral("←");
    const QString what =
        task.entries.size() == 1
            ? task.entries.first().name
            : corvane::tr(QStringLiteral("fm_objects"), {{QStringLiteral("n"), QString::number(task.entries.size())}});
    return arrow + QLatin1Char(' ') + what;
}

}  // namespace

FileQueuePanel::FileQueuePanel(FileCopyQueue& queue, RtcSession& session, QWidget* parent)
    : QWidget(parent), queue_(queue), session_(&session) {
    setObjectName(QStringLiteral("queuePanel"));
    setFixedWidth(300);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(corvane::tr(QStringLiteral("fm_queue")), this);
    title->setStyleSheet(QStringLiteral("font-weight: bold;"));
    auto* clear = new QToolButton(this);
    clear->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));
    clear->setToolTip(corvane::tr(QStringLiteral("fm_clear_queue")));
    clear->setAutoRaise(true);
    // Only the waiting tasks are cleared; the running task goes on.
    connect(clear, &QToolButton::clicked, this, [this] { queue_.clearWaiting(); });
    header->addWidget(title, 1);
    header->addWidget(clear);
    column->addLayout(header);
    list_ = new QListWidget(this);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    column->addWidget(list_, 1);

    connect(&queue_, &FileCopyQueue::changed, this, &FileQueuePanel::_render);
    QPointer<FileQueuePanel> self(this);
    // The callback checks that the panel still exists before redrawing.
    progressWatch_ = session.transferProgress().subscribe([self](const std::optional<double>&) {
        if (self) {
            self->_render();
        }
    });
    _render();
}

void FileQueuePanel::_render() {
    setVisible(queue_.hasTasks());
    list_->clear();
    const double progress = session_ ? session_->transferProgress().get().value_or(0) : 0.0;
    const QList<CopyJob>& jobs = queue_.jobs();
    for (int i = 0; i < jobs.size(); ++i) {
        const CopyJob& job = jobs.at(i);
        // The name is the label's last '/'-separated part, or the whole label when it has no '/'.
        const QString name = job.label.section(QLatin1Char('/'), -1);
        QString text;
        QStyle::StandardPixmap icon = QStyle::SP_FileIcon;
        if (i < queue_.jobIndex()) {
            icon = QStyle::SP_DialogApplyButton;
            text = name + QLatin1Char('\n') + fmtSize(job.size) + corvane::tr(QStringLiteral("fm_ready"));
        } else if (i == queue_.jobIndex()) {
            icon = QStyle::SP_BrowserReload;
            // With progress 0.4 on a 1000-byte job, done is 400 and 600 is left. With no progress
            // value it counts as 0.
            const qint64 done = std::llround(progress * static_cast<double>(job.size));
            text = name + QLatin1Char('\n') + fmtSize(done) + QStringLiteral(" / ") + fmtSize(job.size) +
                   corvane::tr(QStringLiteral("fm_left")) + fmtSize(job.size - done) + QLatin1Char(' ') +
                   fmtSpeed(session_ ? session_->transferSpeed().get() : 0);
        } else {
            icon = QStyle::SP_FileDialogInfoView;
            text = name + QLatin1Char('\n') + fmtSize(job.size);
        }
        list_->addItem(new QListWidgetItem(style()->standardIcon(icon), text));
    }
    if (!queue_.waiting().isEmpty()) {
        auto* heading = new QListWidgetItem(corvane::tr(QStringLiteral("fm_waiting_tasks")));
        // With no flags, the heading cannot be selected or activated and is drawn as disabled.
        heading->setFlags(Qt::NoItemFlags);
        list_->addItem(heading);
        for (const CopyTask& task : queue_.waiting()) {
            list_->addItem(new QListWidgetItem(
                style()->standardIcon(QStyle::SP_FileDialogInfoView),
                taskLabel(task) + QLatin1Char('\n') +
                    corvane::tr(QStringLiteral("fm_objects_to"), {{QStringLiteral("n"), QString::number(task.entries.size())},
                                                                  {QStringLiteral("dest"), task.destFolder}})));
        }
    }
}

}  // namespace corvane
