/*
 * The file manager screen: a local pane and a host pane side by side, arrow buttons between them,
 * a queue panel beside them, a transfer banner above and a status line below. The constructor
 * builds the widgets, connects each pane's signals to the loaders and actions, and starts _init.
 * _init lists the local start folder, then asks the session for the host's drives and start
 * folder. Copies go through the FileCopyQueue the page owns; when the queue finishes, both panes
 * are listed again. The last folders are remembered in the session, and the local one also in the
 * path store.
 */
#include "app/screens/file_manager_page.h"

#include "app/core/i18n.h"
#include "app/screens/file_copy_queue.h"
#include "app/screens/file_pane.h"
#include "app/screens/file_queue_panel.h"
#include "app/screens/transfer_banner.h"
#include "app/session/rtc_session.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

// Every awaited task and its arguments live in named variables: g++ 12
// destroys the temporaries of a co_await expression twice when the awaited
// coroutine finishes during the resume.

namespace corvane {
namespace {

QString trText(const char* key, const TrParams& params = {}) { return corvane::tr(QLatin1String(key), params); }

}  // namespace

FileManagerPage::FileManagerPage(RtcSession& session, const QString& hostId, PathStore pathStore, QWidget* parent)
    : QWidget(parent), session_(&session), pathStore_(std::move(pathStore)), queue_(new FileCopyQueue(session, this)) {
    setObjectName(QStringLiteral("fileManagerPage"));
    setFocusPolicy(Qt::StrongFocus);
    connect(queue_, &FileCopyQueue::status, this, &FileManagerPage::_setStatus);
    // Started without awaiting; _afterQueue checks for itself whether the page still exists.
    connect(queue_, &FileCopyQueue::finished, this, [this] { static_cast<void>(_afterQueue()); });

    // Widgets are made in the order of the keyboard focus chain.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(_buildTitleBar(hostId));
    auto* banner = new TransferBanner(session, this);
    // The banner's cancel stops the whole queue, not only the current file.
    connect(banner, &TransferBanner::cancelRequested, this, &FileManagerPage::cancelQueue);
    column->addWidget(banner);
    column->addLayout(_buildPanes(hostId), 1);
    status_ = new QLabel(trText("fm_hint"), this);
    status_->setObjectName(QStringLiteral("statusLine"));
    // The keyboard hint is long; it wraps rather than widening the window.
    status_->setWordWrap(true);
    status_->setStyleSheet(QStringLiteral("font-size: 11px; padding: 4px 8px; background: rgba(0, 0, 0, 0.35);"));
    column->addWidget(status_);

    // Called after _buildPanes has created local_ and remote_, because _wirePane compares against
    // local_ to tell the two sides apart.
    _wirePane(local_);
    _wirePane(remote_);
    setFocus();
    static_cast<void>(_init());
}

FileManagerPage::~FileManagerPage() = default;

QString FileManagerPage::status() const { return status_->text(); }

// Busy covers a rename or delete in progress as well as a running queue.
bool FileManagerPage::busy() const { return busy_ || queue_->running(); }

bool FileManagerPage::queueRunning() const { return queue_->running(); }

void FileManagerPage::_setStatus(const QString& text) { status_->setText(text); }

QLayout* FileManagerPage::_buildTitleBar(const QString& hostId) {
    auto* titleBar = new QHBoxLayout;
    titleBar->setContentsMargins(8, 4, 8, 4);
    auto* back = new QToolButton(this);
    back->setObjectName(QStringLiteral("backButton"));
    back->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    back->setAutoRaise(true);
    // The back button only emits closeRequested; the receiver of that signal decides what closes.
    connect(back, &QToolButton::clicked, this, &FileManagerPage::closeRequested);
    titleBar->addWidget(back);
    auto* title = new QLabel(trText("fm_files_title", {{QStringLiteral("id"), hostId}}), this);
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 15px;"));
    titleBar->addWidget(title, 1);
    return titleBar;
}

QLayout* FileManagerPage::_buildPanes(const QString& hostId) {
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
    // The queue panel sits to the right of the host pane.
    panes->addWidget(new FileQueuePanel(*queue_, *session_, this));
    return panes;
}

void FileManagerPage::_wirePane(FilePane* pane) {
    const bool isLocal = pane == local_;
    // The pane activated last is the one that F5, Delete and F2 act on.
    connect(pane, &FilePane::activated, this, [this, isLocal] { activeLocal_ = isLocal; });
    // Moves keyboard focus to the rows of the opposite pane.
    connect(pane, &FilePane::otherPaneRequested, this, [this, isLocal] { (isLocal ? remote_ : local_)->focusRows(); });
    connect(pane, &FilePane::openRequested, this, [this, isLocal](const std::optional<QString>& path) {
        // Opening a folder relists only the pane that asked for it.
        static_cast<void>(isLocal ? _loadLocal(path) : _loadRemote(path));
    });
    connect(pane, &FilePane::renameRequested, this, [this, pane] { static_cast<void>(_rename(pane)); });
    connect(pane, &FilePane::deleteRequested, this, [this, pane] { static_cast<void>(_delete(pane)); });
    connect(pane, &FilePane::paneDrop, this, [this, pane](const QList<FsEntry>& entries, const std::optional<QString>& folder) {
        static_cast<void>(_onDrop(pane, entries, folder));
    });
    connect(pane, &FilePane::osDrop, this, [this, pane](const QStringList& paths) { static_cast<void>(_onOsDrop(pane, paths)); });
}

void FileManagerPage::keyPressEvent(QKeyEvent* event) {
    // Copying is never blocked, as the arrow buttons are not.
    if (event->key() == Qt::Key_F5) {
        // F5 copies from the active pane to the other: an upload when the local pane is active.
        enqueueSelection(activeLocal_);
        return;
    }
    // While busy, Delete and F2 go to QWidget like any other key, so no second rename or delete
    // starts.
    if (busy() || (event->key() != Qt::Key_Delete && event->key() != Qt::Key_F2)) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_Delete) {
        static_cast<void>(_delete(_activePane()));
    } else {
        static_cast<void>(_rename(_activePane()));
    }
}

// The screen's keyboard belongs to the rows of the active pane.
void FileManagerPage::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    _activePane()->focusRows();
}

// ---- listing ---------------------------------------------------------------

QCoro::Task<> FileManagerPage::_init() {
    QPointer<FileManagerPage> self(this);
    // Listing with no path fills the pane first, so home() can be read below when no start folder
    // is stored.
    local_->showListing(readListing(listLocalFs(std::nullopt)));
    std::optional<QString> localStart = pathStore_.load();
    if (!localStart || localStart->isEmpty()) {
        // Start folder: the stored path, else the session's last local path, else the pane's home.
        localStart = session_ && session_->lastLocalPath ? session_->lastLocalPath : local_->home();
    }
    auto localLoad = _loadLocal(localStart);
    co_await localLoad;
    // The session may be gone while the page lives; then the host pane stays empty.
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
    // Host start folder: the session's last host path, else the home from the drive listing. With
    // neither, the host pane keeps the drive listing.
    const std::optional<QString> remoteStart = session_->lastRemotePath ? session_->lastRemotePath : remote_->home();
    if (remoteStart) {
        auto remoteLoad = _loadRemote(remoteStart);
        co_await remoteLoad;
    }
}

QCoro::Task<> FileManagerPage::_loadLocal(std::optional<QString> path) {
    // The local listing is read synchronously; setLoading brackets it for the pane.
    local_->setLoading(true);
    local_->showListing(readListing(listLocalFs(path)));
    local_->setLoading(false);
    if (session_) {
        session_->lastLocalPath = local_->path();
    }
    // The store is written on every local load, reloads included.
    pathStore_.save(local_->path());
    co_return;
}

QCoro::Task<> FileManagerPage::_loadRemote(std::optional<QString> path) {
    QPointer<FileManagerPage> self(this);
    if (!session_) {
        co_return;
    }
    // The pane stays in its loading state until the answer arrives.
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

QCoro::Task<> FileManagerPage::_reload(FilePane* pane) {
    // Picks the loader by side; both list the pane's current path again.
    auto reload = pane->isLocal() ? _loadLocal(pane->path()) : _loadRemote(pane->path());
    co_await reload;
}

// Both sides are listed again: the copies changed what the panes show.
QCoro::Task<> FileManagerPage::_afterQueue() {
    QPointer<FileManagerPage> self(this);
    auto localLoad = _loadLocal(local_->path());
    co_await localLoad;
    if (!self) {
        co_return;
    }
    auto remoteLoad = _loadRemote(remote_->path());
    co_await remoteLoad;
    // After a cancel, the completion message is not shown.
    if (self && !queue_->cancelled()) {
        _setStatus(trText("fm_queue_done"));
    }
}

// ---- queue -------------------------------------------------------------------

void FileManagerPage::enqueueSelection(bool upload) {
    FilePane* source = upload ? local_ : remote_;
    FilePane* dest = upload ? remote_ : local_;
    const QList<FsEntry> entries = source->selectedEntries();
    // The source pane needs a selection, and both panes must show a folder.
    if (entries.isEmpty() || !source->path() || !dest->path()) {
        _setStatus(trText("fm_select_files"));
        return;
    }
    // The task takes the selection and both folders as they are at this moment.
    queue_->enqueue(CopyTask{entries, upload, *source->path(), *dest->path()});
}

void FileManagerPage::cancelQueue() { queue_->cancel(); }

}  // namespace corvane
