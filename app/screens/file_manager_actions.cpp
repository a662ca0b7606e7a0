// FileManagerPage: what the user does to the entries of a pane (rename,
// delete) and drops onto a pane (from the other pane or the desktop).
#include "app/screens/file_manager_page.h"

#include "app/core/i18n.h"
#include "app/screens/file_copy_queue.h"
#include "app/screens/file_manager_dialogs.h"
#include "app/screens/file_pane.h"
#include "app/screens/local_file_ops.h"
#include "app/session/rtc_session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

// Every awaited task and its arguments live in named variables: g++ 12
// destroys the temporaries of a co_await expression twice when the awaited
// coroutine finishes during the resume.

namespace corvane {
namespace {

// Translates a Latin-1 key, filling in optional placeholder values.
QString trText(const char* key, const TrParams& params = {}) { return corvane::tr(QLatin1String(key), params); }

// Fills the "e" placeholder of the given message with a path or error text.
QString errorText(const char* key, const QString& error) { return trText(key, {{QStringLiteral("e"), error}}); }

}  // namespace

// Renames the one selected entry after asking for the new name, then relists the pane. Local
// entries are renamed directly; host entries are renamed through the session.
QCoro::Task<> FileManagerPage::_rename(FilePane* pane) {
    QPointer<FileManagerPage> self(this);
    const QList<FsEntry> selected = pane->selectedEntries();
    // Requires exactly one selected entry and a pane that shows a folder.
    if (selected.size() != 1 || !pane->path()) {
        _setStatus(trText("fm_select_one"));
        co_return;
    }
    const FsEntry entry = selected.first();
    // Copied before the dialog, so the target stays the folder that was shown even if the pane
    // changes while the dialog is open.
    const QString folder = *pane->path();
    auto asking = file_manager::askNewName(this, entry.name);
    const std::optional<QString> name = co_await asking;
    // Stops when the page went away, the dialog was cancelled, the name is empty or unchanged, or
    // a host entry has no session to go through.
    if (!self || !name || name->isEmpty() || *name == entry.name || (!pane->isLocal() && !session_)) {
        co_return;
    }
    // While busy_ is set, keyPressEvent ignores Delete and F2, so no second rename or delete can
    // start until the reload ends.
    busy_ = true;
    const QString from = joinPath(folder, entry.name);
    const QString to = joinPath(folder, *name);
    bool renamed = false;
    if (pane->isLocal()) {
        // QDir::rename is used for directories and QFile::rename for files.
        renamed = entry.isDir ? QDir().rename(from, to) : QFile::rename(from, to);
    } else {
        auto renaming = session_->renameRemote(from, to);
        renamed = co_await renaming;
        if (!self) {
            co_return;
        }
    }
    // A failed rename still reloads, so the pane shows what actually exists.
    if (!renamed) {
        _setStatus(errorText("fm_error", from));
    }
    auto reload = _reload(pane);
    co_await reload;
    if (self) {
        busy_ = false;
    }
}

// Deletes every selected entry after one confirmation that lists their names. Local entries go
// through removeLocal, with a status line for each failure. Host entries go through the session
// and their answers are not checked. The pane is relisted afterwards.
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
    auto asking = file_manager::confirmAction(
        this, trText("fm_delete_title"),
        trText("fm_delete_body", {{QStringLiteral("n"), QString::number(selected.size())},
                                  {QStringLiteral("list"), names.join(QStringLiteral(", "))}}),
        trText("delete"));
    const bool confirmed = co_await asking;
    if (!self || !confirmed) {
        co_return;
    }
    busy_ = true;
    const QString folder = *pane->path();
    // Entries are deleted one by one; a failure does not stop the rest.
    for (const FsEntry& entry : selected) {
        const QString full = joinPath(folder, entry.name);
        if (pane->isLocal()) {
            if (!file_manager::removeLocal(full)) {
                _setStatus(errorText("fm_delete_error", full));
            }
        } else if (session_) {
            auto deleting = session_->deleteRemote(full);
            co_await deleting;
            if (!self) {
                co_return;
            }
        }
    }
    auto reload = _reload(pane);
    co_await reload;
    if (self) {
        busy_ = false;
    }
}

// Asks whether count items should go into the target pane's folder. Yields that folder on yes, or
// none when refused or when the page went away. The caller must make sure target->path() is set,
// because it is dereferenced here, before the question is shown.
QCoro::Task<std::optional<QString>> FileManagerPage::_confirmCopyInto(FilePane* target, QString title, qsizetype count,
                                                                      QString yes) {
    QPointer<FileManagerPage> self(this);
    const QString dest = *target->path();
    auto asking = file_manager::confirmAction(
        this, title,
        trText("fm_copy_body", {{QStringLiteral("n"), QString::number(count)}, {QStringLiteral("dest"), dest}}), yes);
    const bool confirmed = co_await asking;
    if (!self || !confirmed) {
        co_return std::nullopt;
    }
    co_return dest;
}

// Queues one task for entries dragged from the other pane. The direction follows the target: a
// drop on the host pane uploads.
QCoro::Task<> FileManagerPage::_onDrop(FilePane* target, QList<FsEntry> entries, std::optional<QString> sourceFolder) {
    if (!target->path() || !sourceFolder || entries.isEmpty()) {
        co_return;
    }
    auto asking = _confirmCopyInto(target, trText("fm_copy_title"), entries.size(), trText("fm_to_queue"));
    const std::optional<QString> dest = co_await asking;
    if (!dest) {
        co_return;
    }
    queue_->enqueue(CopyTask{entries, !target->isLocal(), *sourceFolder, *dest});
}

// Handles paths dropped from the desktop. On the local pane they are copied at once; on the host
// pane each path becomes its own upload task.
QCoro::Task<> FileManagerPage::_onOsDrop(FilePane* target, QStringList paths) {
    QPointer<FileManagerPage> self(this);
    if (paths.isEmpty()) {
        co_return;
    }
    if (!target->path()) {
        _setStatus(trText("fm_open_dest"));
        co_return;
    }
    auto asking = _confirmCopyInto(target, trText("fm_copy_dropped"), paths.size(), trText("yes"));
    const std::optional<QString> dest = co_await asking;
    if (!dest) {
        co_return;
    }
    if (target->isLocal()) {
        busy_ = true;
        for (const QString& path : paths) {
            // localCopyInto returns text only on failure. Each failure replaces the status line,
            // so the last one stays visible.
            if (const std::optional<QString> error = file_manager::localCopyInto(path, *dest)) {
                _setStatus(errorText("fm_error", *error));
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
        // The last separator of either kind splits folder from name: "/home/u/a.txt" gives cut 7,
        // name "a.txt" and folder "/home/u".
        const qsizetype cut = std::max(native.lastIndexOf(QLatin1Char('\\')), native.lastIndexOf(QLatin1Char('/')));
        // Folders get size 0; their files are listed by collectUpload when the task runs.
        const FsEntry entry{native.mid(cut + 1), info.isDir(), info.isDir() ? 0 : info.size()};
        queue_->enqueue(CopyTask{{entry}, true, native.left(cut), *dest});
    }
}

}  // namespace corvane
