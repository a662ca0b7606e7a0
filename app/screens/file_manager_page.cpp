#include "app/screens/file_manager_page.h"

#include "app/core/i18n.h"
#include "app/screens/dialog_await.h"
#include "app/screens/file_pane.h"
#include "app/session/rtc_session.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

// Every awaited task and its arguments live in named variables: g++ 12
// destroys the temporaries of a co_await expression twice when the awaited
// coroutine finishes during the resume.

namespace corvane {
namespace {

using file_manager::CopyJob;
using file_manager::fmtSize;
using file_manager::fmtSpeed;

QString trText(const char* key, const TrParams& params = {}) { return corvane::tr(QLatin1String(key), params); }

bool removeLocal(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink()) {
        return QDir(path).removeRecursively();
    }
    return QFile::remove(path);
}

// Copies a file, or a folder's files with their folders below it (empty
// folders are not recreated); the failure's text.
std::optional<QString> localCopyInto(const QString& source, const QString& destFolder) {
    const QString name = source.mid(source.lastIndexOf(QLatin1Char('\\')) + 1).section(QLatin1Char('/'), -1);
    const QFileInfo info(source);
    const auto copyOne = [](const QString& from, const QString& to) -> std::optional<QString> {
        QDir().mkpath(QFileInfo(to).path());
        QFile file(from);
        if (!file.copy(to)) {
            return file.errorString();
        }
        return std::nullopt;
    };
    if (!info.isDir()) {
        return copyOne(source, joinPath(destFolder, name));
    }
    const QString base = info.absoluteFilePath();
    QDirIterator it(source, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = QFileInfo(it.next()).absoluteFilePath();
        if (auto error = copyOne(file, joinPath(destFolder, name) + file.mid(base.size()))) {
            return error;
        }
    }
    return std::nullopt;
}

QMessageBox* confirmBox(QWidget* parent, const QString& title, const QString& text, const QString& yes) {
    // Standard buttons: their codes are what the dialog finishes with.
    auto* box = new QMessageBox(QMessageBox::Question, title, text, QMessageBox::Cancel | QMessageBox::Ok, parent);
    box->button(QMessageBox::Cancel)->setText(trText("cancel"));
    box->button(QMessageBox::Ok)->setText(yes);
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

}  // namespace

FileManagerPage::FileManagerPage(RtcSession& session, const QString& hostId, PathStore pathStore, QWidget* parent)
    : QWidget(parent), session_(&session), hostId_(hostId), pathStore_(std::move(pathStore)) {
    setObjectName(QStringLiteral("fileManagerPage"));
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* titleBar = new QHBoxLayout;
    titleBar->setContentsMargins(8, 4, 8, 4);
    auto* back = new QToolButton(this);
    back->setObjectName(QStringLiteral("backButton"));
    back->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    back->setAutoRaise(true);
    connect(back, &QToolButton::clicked, this, &FileManagerPage::closeRequested);
    titleBar->addWidget(back);
    auto* title = new QLabel(trText("fm_files_title", {{QStringLiteral("id"), hostId}}), this);
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 15px;"));
    titleBar->addWidget(title, 1);
    column->addLayout(titleBar);

    column->addWidget(_buildBanner());

    auto* panes = new QHBoxLayout;
    panes->setContentsMargins(6, 6, 6, 6);
    local_ = new FilePane(trText("fm_this_pc"), true, this);
    remote_ = new FilePane(trText("fm_remote", {{QStringLiteral("id"), hostId}}), false, this);
    auto* middle = new QVBoxLayout;
    middle->addStretch(1);
    auto* toRemote = new QPushButton(QStringLiteral("→"), this);
    toRemote->setObjectName(QStringLiteral("toRemoteButton"));
    toRemote->setToolTip(trText("fm_to_remote"));
    auto* toLocal = new QPushButton(QStringLiteral("←"), this);
    toLocal->setObjectName(QStringLiteral("toLocalButton"));
    toLocal->setToolTip(trText("fm_to_local"));
    middle->addWidget(toRemote);
    middle->addSpacing(12);
    middle->addWidget(toLocal);
    middle->addStretch(1);
    connect(toRemote, &QPushButton::clicked, this, [this] { enqueueSelection(true); });
    connect(toLocal, &QPushButton::clicked, this, [this] { enqueueSelection(false); });
    panes->addWidget(local_, 1);
    panes->addLayout(middle);
    panes->addWidget(remote_, 1);
    panes->addWidget(_buildQueuePanel());
    column->addLayout(panes, 1);

    status_ = new QLabel(trText("fm_hint"), this);
    status_->setObjectName(QStringLiteral("statusLine"));
    status_->setStyleSheet(QStringLiteral("font-size: 11px; padding: 4px 8px; background: rgba(0, 0, 0, 0.35);"));
    column->addWidget(status_);

    for (FilePane* pane : {local_, remote_}) {
        const bool isLocal = pane == local_;
        connect(pane, &FilePane::activated, this, [this, isLocal] { activeLocal_ = isLocal; });
        connect(pane, &FilePane::openRequested, this, [this, isLocal](const std::optional<QString>& path) {
            static_cast<void>(isLocal ? _loadLocal(path) : _loadRemote(path));
        });
        connect(pane, &FilePane::renameRequested, this, [this, pane] { static_cast<void>(_rename(pane)); });
        connect(pane, &FilePane::deleteRequested, this, [this, pane] { static_cast<void>(_delete(pane)); });
        connect(pane, &FilePane::paneDrop, this, [this, pane](const QList<FsEntry>& entries, const std::optional<QString>& folder) {
            static_cast<void>(_onDrop(pane, entries, folder));
        });
        connect(pane, &FilePane::osDrop, this, [this, pane](const QStringList& paths) { static_cast<void>(_onOsDrop(pane, paths)); });
    }

    QPointer<FileManagerPage> self(this);
    labelWatch_ = session.transferLabel().subscribe([self](const std::optional<QString>&) {
        if (self) {
            self->_renderBanner();
        }
    });
    progressWatch_ = session.transferProgress().subscribe([self](const std::optional<double>&) {
        if (self) {
            self->_renderBanner();
            self->_renderQueue();
        }
    });
    speedWatch_ = session.transferSpeed().subscribe([self](const qint64&) {
        if (self) {
            self->_renderBanner();
        }
    });
    _renderBanner();
    _renderQueue();
    setFocus();
    static_cast<void>(_init());
}

FileManagerPage::~FileManagerPage() = default;

QString FileManagerPage::status() const { return status_->text(); }

void FileManagerPage::_setStatus(const QString& text) { status_->setText(text); }

QWidget* FileManagerPage::_buildBanner() {
    banner_ = new QWidget(this);
    banner_->setObjectName(QStringLiteral("transferBanner"));
    auto* column = new QVBoxLayout(banner_);
    column->setContentsMargins(10, 6, 10, 6);
    auto* row = new QHBoxLayout;
    bannerLabel_ = new QLabel(banner_);
    bannerLabel_->setStyleSheet(QStringLiteral("font-weight: bold;"));
    bannerPercent_ = new QLabel(banner_);
    bannerSpeed_ = new QLabel(banner_);
    auto* cancel = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), trText("cancel"), banner_);
    cancel->setObjectName(QStringLiteral("cancelTransferButton"));
    connect(cancel, &QPushButton::clicked, this, &FileManagerPage::cancelQueue);
    row->addWidget(bannerLabel_, 1);
    row->addWidget(bannerPercent_);
    row->addWidget(bannerSpeed_);
    row->addWidget(cancel);
    column->addLayout(row);
    bannerBar_ = new QProgressBar(banner_);
    bannerBar_->setTextVisible(false);
    bannerBar_->setFixedHeight(10);
    column->addWidget(bannerBar_);
    return banner_;
}

QWidget* FileManagerPage::_buildQueuePanel() {
    queuePanel_ = new QWidget(this);
    queuePanel_->setObjectName(QStringLiteral("queuePanel"));
    queuePanel_->setFixedWidth(300);
    auto* column = new QVBoxLayout(queuePanel_);
    column->setContentsMargins(6, 6, 6, 6);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(trText("fm_queue"), queuePanel_);
    title->setStyleSheet(QStringLiteral("font-weight: bold;"));
    auto* clear = new QToolButton(queuePanel_);
    clear->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));
    clear->setToolTip(trText("fm_clear_queue"));
    clear->setAutoRaise(true);
    connect(clear, &QToolButton::clicked, this, [this] {
        waiting_.clear();
        _renderQueue();
    });
    header->addWidget(title, 1);
    header->addWidget(clear);
    column->addLayout(header);
    queueList_ = new QListWidget(queuePanel_);
    queueList_->setSelectionMode(QAbstractItemView::NoSelection);
    queueList_->setFocusPolicy(Qt::NoFocus);
    column->addWidget(queueList_, 1);
    return queuePanel_;
}

void FileManagerPage::_renderBanner() {
    if (!session_ || !session_->transferLabel().get()) {
        banner_->hide();
        return;
    }
    const std::optional<double> progress = session_->transferProgress().get();
    bannerLabel_->setText(*session_->transferLabel().get());
    bannerPercent_->setText(QString::number(std::lround(progress.value_or(0) * 100)) + QLatin1Char('%'));
    bannerSpeed_->setText(fmtSpeed(session_->transferSpeed().get()));
    if (progress) {
        bannerBar_->setRange(0, 1000);
        bannerBar_->setValue(static_cast<int>(std::lround(*progress * 1000)));
    } else {
        bannerBar_->setRange(0, 0);
    }
    banner_->show();
}

QString FileManagerPage::_taskLabel(const CopyTask& task) const {
    const QString arrow = task.upload ? QStringLiteral("→") : QStringLiteral("←");
    const QString what = task.entries.size() == 1
                             ? task.entries.first().name
                             : trText("fm_objects", {{QStringLiteral("n"), QString::number(task.entries.size())}});
    return arrow + QLatin1Char(' ') + what;
}

void FileManagerPage::_renderQueue() {
    queuePanel_->setVisible(currentTask_.has_value() || !waiting_.isEmpty());
    queueList_->clear();
    const double progress = session_ ? session_->transferProgress().get().value_or(0) : 0.0;
    for (int i = 0; i < jobs_.size(); ++i) {
        const CopyJob& job = jobs_.at(i);
        const QString name = job.label.section(QLatin1Char('/'), -1);
        QString text;
        QStyle::StandardPixmap icon = QStyle::SP_FileIcon;
        if (i < jobIndex_) {
            icon = QStyle::SP_DialogApplyButton;
            text = name + QLatin1Char('\n') + fmtSize(job.size) + trText("fm_ready");
        } else if (i == jobIndex_) {
            icon = QStyle::SP_BrowserReload;
            const qint64 done = std::llround(progress * static_cast<double>(job.size));
            text = name + QLatin1Char('\n') + fmtSize(done) + QStringLiteral(" / ") + fmtSize(job.size) +
                   QStringLiteral(" • ост. ") + fmtSize(job.size - done) + QLatin1Char(' ') +
                   fmtSpeed(session_ ? session_->transferSpeed().get() : 0);
        } else {
            icon = QStyle::SP_FileDialogInfoView;
            text = name + QLatin1Char('\n') + fmtSize(job.size);
        }
        queueList_->addItem(new QListWidgetItem(style()->standardIcon(icon), text));
    }
    if (!waiting_.isEmpty()) {
        auto* heading = new QListWidgetItem(trText("fm_waiting_tasks"));
        heading->setFlags(Qt::NoItemFlags);
        queueList_->addItem(heading);
        for (const CopyTask& task : waiting_) {
            queueList_->addItem(new QListWidgetItem(
                style()->standardIcon(QStyle::SP_FileDialogInfoView),
                _taskLabel(task) + QLatin1Char('\n') +
                    trText("fm_objects_to", {{QStringLiteral("n"), QString::number(task.entries.size())},
                                             {QStringLiteral("dest"), task.destFolder}})));
        }
    }
}

// ---- listing ---------------------------------------------------------------

QCoro::Task<> FileManagerPage::_init() {
    QPointer<FileManagerPage> self(this);
    local_->showListing(readListing(listLocalFs(std::nullopt)));
    std::optional<QString> localStart = pathStore_.load();
    if (!localStart || localStart->isEmpty()) {
        localStart = session_ && session_->lastLocalPath ? session_->lastLocalPath : local_->home();
    }
    auto localLoad = _loadLocal(localStart);
    co_await localLoad;
    if (!self || !session_) {
        co_return;
    }
    // The host's drive listing only tells its home folder.
    auto drives = session_->listRemote(std::nullopt);
    const QJsonObject driveListing = co_await drives;
    if (!self || !session_) {
        co_return;
    }
    remote_->showListing(readListing(driveListing));
    const std::optional<QString> remoteStart = session_->lastRemotePath ? session_->lastRemotePath : remote_->home();
    if (remoteStart) {
        auto remoteLoad = _loadRemote(remoteStart);
        co_await remoteLoad;
    }
}

QCoro::Task<> FileManagerPage::_loadLocal(std::optional<QString> path) {
    local_->setLoading(true);
    local_->showListing(readListing(listLocalFs(path)));
    local_->setLoading(false);
    if (session_) {
        session_->lastLocalPath = local_->path();
    }
    pathStore_.save(local_->path());
    co_return;
}

QCoro::Task<> FileManagerPage::_loadRemote(std::optional<QString> path) {
    QPointer<FileManagerPage> self(this);
    if (!session_) {
        co_return;
    }
    remote_->setLoading(true);
    auto listing = session_->listRemote(path);
    const QJsonObject record = co_await listing;
    if (!self) {
        co_return;
    }
    remote_->showListing(readListing(record));
    remote_->setLoading(false);
    if (session_) {
        session_->lastRemotePath = remote_->path();
    }
}

// ---- queue -------------------------------------------------------------------

void FileManagerPage::enqueueSelection(bool upload) {
    FilePane* source = upload ? local_ : remote_;
    FilePane* dest = upload ? remote_ : local_;
    const QList<FsEntry> entries = source->selectedEntries();
    if (entries.isEmpty() || !source->path() || !dest->path()) {
        _setStatus(trText("fm_select_files"));
        return;
    }
    _enqueue(CopyTask{entries, upload, *source->path(), *dest->path()});
}

void FileManagerPage::_enqueue(CopyTask task) {
    waiting_.append(std::move(task));
    _renderQueue();
    if (!running_) {
        static_cast<void>(_processQueue());
    }
}

void FileManagerPage::cancelQueue() {
    cancelRequested_ = true;
    waiting_.clear();
    if (session_) {
        session_->cancelTransfer();
    }
    _renderQueue();
}

QCoro::Task<> FileManagerPage::_processQueue() {
    QPointer<FileManagerPage> self(this);
    if (running_) {
        co_return;
    }
    running_ = true;
    cancelRequested_ = false;
    busy_ = true;
    while (!waiting_.isEmpty() && !cancelRequested_) {
        currentTask_ = waiting_.takeFirst();
        _renderQueue();
        auto running = _runTask(*currentTask_);
        co_await running;
        if (!self) {
            co_return;
        }
    }
    running_ = false;
    busy_ = false;
    currentTask_.reset();
    _renderQueue();
    auto localLoad = _loadLocal(local_->path());
    co_await localLoad;
    if (!self) {
        co_return;
    }
    auto remoteLoad = _loadRemote(remote_->path());
    co_await remoteLoad;
    if (self && !cancelRequested_) {
        _setStatus(trText("fm_queue_done"));
    }
}

QCoro::Task<bool> FileManagerPage::_walkRemote(QString folder, QString prefix, QString destFolder, QList<CopyJob>* jobs) {
    QPointer<FileManagerPage> self(this);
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

QCoro::Task<> FileManagerPage::_runTask(CopyTask task) {
    QPointer<FileManagerPage> self(this);
    _setStatus(trText("fm_counting"));
    QList<CopyJob> jobs;
    for (const FsEntry& entry : task.entries) {
        if (task.upload) {
            const file_manager::CollectedJobs collected = file_manager::collectUpload(entry, task.sourceFolder, task.destFolder);
            if (collected.error) {
                _setStatus(trText("fm_error", {{QStringLiteral("e"), *collected.error}}));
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
    jobs_ = jobs;
    _renderQueue();
    for (int i = 0; i < jobs_.size() && !cancelRequested_; ++i) {
        jobIndex_ = i;
        _renderQueue();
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
                failure = job.source;
            }
        }
        if (!self) {
            co_return;
        }
        if (failure && !cancelRequested_) {
            _setStatus(trText("fm_error", {{QStringLiteral("e"), *failure}}));
            break;
        }
    }
    jobs_.clear();
    jobIndex_ = -1;
    _renderQueue();
}

// ---- rename, delete, drops ---------------------------------------------------------

QCoro::Task<> FileManagerPage::_rename(FilePane* pane) {
    QPointer<FileManagerPage> self(this);
    const QList<FsEntry> selected = pane->selectedEntries();
    if (selected.size() != 1 || !pane->path()) {
        _setStatus(trText("fm_select_one"));
        co_return;
    }
    const FsEntry entry = selected.first();
    const QString folder = *pane->path();
    auto* dialog = new QInputDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(trText("rename"));
    dialog->setLabelText(trText("rename"));
    dialog->setTextValue(entry.name);
    dialog->setCancelButtonText(trText("cancel"));
    dialog->setOkButtonText(QStringLiteral("OK"));
    QPointer<QInputDialog> guard(dialog);
    auto asking = answerOf(dialog);
    const std::optional<int> answer = co_await asking;
    if (!self || !guard || answer != QDialog::Accepted) {
        co_return;
    }
    const QString name = guard->textValue().trimmed();
    if (name.isEmpty() || name == entry.name) {
        co_return;
    }
    busy_ = true;
    const QString from = joinPath(folder, entry.name);
    const QString to = joinPath(folder, name);
    if (pane->isLocal()) {
        const bool renamed = entry.isDir ? QDir().rename(from, to) : QFile::rename(from, to);
        if (!renamed) {
            _setStatus(trText("fm_error", {{QStringLiteral("e"), from}}));
        }
        auto reload = _loadLocal(pane->path());
        co_await reload;
    } else if (session_) {
        auto renaming = session_->renameRemote(from, to);
        const bool renamed = co_await renaming;
        if (!self) {
            co_return;
        }
        if (!renamed) {
            _setStatus(trText("fm_error", {{QStringLiteral("e"), from}}));
        }
        auto reload = _loadRemote(pane->path());
        co_await reload;
    }
    if (self) {
        busy_ = false;
    }
}

QCoro::Task<> FileManagerPage::_delete(FilePane* pane) {
    QPointer<FileManagerPage> self(this);
    const QList<FsEntry> selected = pane->selectedEntries();
    if (selected.isEmpty() || !pane->path()) {
        _setStatus(trText("fm_select_delete"));
        co_return;
    }
    QStringList names;
    for (const FsEntry& entry : selected) {
        names << entry.name;
    }
    auto asking = answerOf(confirmBox(this, trText("fm_delete_title"),
                                      trText("fm_delete_body", {{QStringLiteral("n"), QString::number(selected.size())},
                                                                {QStringLiteral("list"), names.join(QStringLiteral(", "))}}),
                                      trText("delete")));
    const std::optional<int> answer = co_await asking;
    if (!self || answer != QMessageBox::Ok) {
        co_return;
    }
    busy_ = true;
    const QString folder = *pane->path();
    for (const FsEntry& entry : selected) {
        const QString full = joinPath(folder, entry.name);
        if (pane->isLocal()) {
            if (!removeLocal(full)) {
                _setStatus(trText("fm_delete_error", {{QStringLiteral("e"), full}}));
            }
        } else if (session_) {
            auto deleting = session_->deleteRemote(full);
            co_await deleting;
            if (!self) {
                co_return;
            }
        }
    }
    auto reload = pane->isLocal() ? _loadLocal(pane->path()) : _loadRemote(pane->path());
    co_await reload;
    if (self) {
        busy_ = false;
    }
}

QCoro::Task<> FileManagerPage::_onDrop(FilePane* target, QList<FsEntry> entries, std::optional<QString> sourceFolder) {
    QPointer<FileManagerPage> self(this);
    if (!target->path() || !sourceFolder || entries.isEmpty()) {
        co_return;
    }
    const QString dest = *target->path();
    auto asking = answerOf(confirmBox(this, trText("fm_copy_title"),
                                      trText("fm_copy_body", {{QStringLiteral("n"), QString::number(entries.size())},
                                                              {QStringLiteral("dest"), dest}}),
                                      trText("fm_to_queue")));
    const std::optional<int> answer = co_await asking;
    if (!self || answer != QMessageBox::Ok) {
        co_return;
    }
    _enqueue(CopyTask{entries, !target->isLocal(), *sourceFolder, dest});
}

QCoro::Task<> FileManagerPage::_onOsDrop(FilePane* target, QStringList paths) {
    QPointer<FileManagerPage> self(this);
    if (paths.isEmpty()) {
        co_return;
    }
    if (!target->path()) {
        _setStatus(trText("fm_open_dest"));
        co_return;
    }
    const QString dest = *target->path();
    auto asking = answerOf(confirmBox(this, trText("fm_copy_dropped"),
                                      trText("fm_copy_body", {{QStringLiteral("n"), QString::number(paths.size())},
                                                              {QStringLiteral("dest"), dest}}),
                                      trText("yes")));
    const std::optional<int> answer = co_await asking;
    if (!self || answer != QMessageBox::Ok) {
        co_return;
    }
    if (target->isLocal()) {
        busy_ = true;
        for (const QString& path : paths) {
            if (const std::optional<QString> error = localCopyInto(path, dest)) {
                _setStatus(trText("fm_error", {{QStringLiteral("e"), *error}}));
            }
        }
        auto reload = _loadLocal(target->path());
        co_await reload;
        if (self) {
            busy_ = false;
        }
        co_return;
    }
    for (const QString& path : paths) {
        const QFileInfo info(path);
        const QString native = QDir::toNativeSeparators(path);
        const qsizetype cut = std::max(native.lastIndexOf(QLatin1Char('\\')), native.lastIndexOf(QLatin1Char('/')));
        const FsEntry entry{native.mid(cut + 1), info.isDir(), info.isDir() ? 0 : info.size()};
        _enqueue(CopyTask{{entry}, true, native.left(cut), dest});
    }
}

void FileManagerPage::keyPressEvent(QKeyEvent* event) {
    if (busy_ || (event->key() != Qt::Key_Delete && event->key() != Qt::Key_F2)) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_Delete) {
        static_cast<void>(_delete(_activePane()));
    } else {
        static_cast<void>(_rename(_activePane()));
    }
}

}  // namespace corvane
