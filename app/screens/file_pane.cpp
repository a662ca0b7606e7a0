/*
 * Builds one pane of the file manager and turns clicks, keys and drags on its rows into signals
 * for the screen. showListing stores a listing and calls _rebuild, which refills the list and then
 * calls _paintSelection; that tints the selected rows, enables rename and delete, and refreshes
 * the summary through _updateSummary. While a folder is shown, list row 0 is "..", so an entry's
 * index is its list row minus one (_entryAt); in the drive list, rows map straight onto drives_.
 * Keys and mouse events reach the pane through event filters on the list and its viewport. A drag
 * between panes carries a compact JSON payload under kDragMime, which dropEvent reads back into
 * entries.
 */
#include "app/screens/file_pane.h"

#include "app/core/i18n.h"

#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace corvane {

// dropEvent and _acceptsDrag treat only drags that carry this format as coming from a pane; any
// other drag is judged by its URLs.
const char* const FilePane::kDragMime = "application/x-corvane-file-rows";

namespace {

// An auto-raised icon button with a tooltip and an object name; the parent owns it through Qt's
// object tree, and the caller places and connects it.
QToolButton* headerButton(QWidget* parent, QStyle::StandardPixmap icon, const QString& tip, const QString& name) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setToolTip(tip);
    button->setAutoRaise(true);
    return button;
}

// A 56×28 translucent rounded chip with a 16-pixel folder icon at (6, 6) and the count drawn in
// the 28×28 box from x 26, centred vertically.
QPixmap dragChip(const QStyle* style, int count) {
    QPixmap chip(56, 28);
    chip.fill(Qt::transparent);
    QPainter painter(&chip);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(30, 30, 30, 220));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(chip.rect(), 8, 8);
    painter.drawPixmap(6, 6, style->standardIcon(QStyle::SP_FileDialogNewFolder).pixmap(16, 16));
    painter.setPen(Qt::white);
    painter.drawText(QRect(26, 0, 28, 28), Qt::AlignVCenter | Qt::AlignLeft, QString::number(count));
    return chip;
}

}  // namespace

// The object name differs by side, and _setHover builds its border selector from it, so each
// pane's hover border applies to that pane alone.
FilePane::FilePane(const QString& title, bool local, QWidget* parent) : QWidget(parent), local_(local) {
    setObjectName(local ? QStringLiteral("localPane") : QStringLiteral("remotePane"));
    setAcceptDrops(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(4);

    auto* header = new QHBoxLayout;
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setStyleSheet(QStringLiteral("font-weight: bold;"));
    header->addWidget(titleLabel, 1);
    rename_ = headerButton(this, QStyle::SP_FileDialogDetailedView, corvane::tr(QStringLiteral("rename")), QStringLiteral("renameButton"));
    delete_ = headerButton(this, QStyle::SP_TrashIcon, corvane::tr(QStringLiteral("delete")), QStringLiteral("deleteButton"));
    auto* home = headerButton(this, QStyle::SP_DirHomeIcon, corvane::tr(QStringLiteral("fm_home")), QStringLiteral("homeButton"));
    auto* drives = headerButton(this, QStyle::SP_DriveHDIcon, corvane::tr(QStringLiteral("fm_drives")), QStringLiteral("drivesButton"));
    auto* refresh = headerButton(this, QStyle::SP_BrowserReload, corvane::tr(QStringLiteral("refresh")), QStringLiteral("refreshButton"));
    for (QToolButton* button : {rename_, delete_, home, drives, refresh}) {
        header->addWidget(button);
    }
    connect(rename_, &QToolButton::clicked, this, &FilePane::renameRequested);
    connect(delete_, &QToolButton::clicked, this, &FilePane::deleteRequested);
    // Home emits home_, which is none until a listing has carried one, so it then shows the drive
    // list; refresh emits path_, which reloads the folder or, when none, the drive list.
    connect(home, &QToolButton::clicked, this, [this] { emit openRequested(home_); });
    connect(drives, &QToolButton::clicked, this, [this] { emit openRequested(std::nullopt); });
    connect(refresh, &QToolButton::clicked, this, [this] { emit openRequested(path_); });
    column->addLayout(header);

    pathLine_ = new QLabel(this);
    pathLine_->setObjectName(QStringLiteral("pathLine"));
    pathLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(pathLine_);
    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("summaryLine"));
    column->addWidget(summary_);

    loading_ = new QProgressBar(this);
    // A range of 0 to 0 makes Qt draw the bar as a busy indicator with no amount.
    loading_->setRange(0, 0);
    loading_->setTextVisible(false);
    loading_->setMaximumHeight(4);
    loading_->hide();
    column->addWidget(loading_);

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("rows"));
    // The selection is the pane's own; the list's current row is the keyboard's cursor.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setTextElideMode(Qt::ElideRight);
    // Keys and focus changes arrive at the list, but mouse events arrive at its viewport, so both
    // are filtered.
    list_->installEventFilter(this);
    list_->viewport()->installEventFilter(this);
    column->addWidget(list_, 1);
    // With no listing yet, path_ is empty and drives_ holds nothing, so the pane starts as an
    // empty drive list.
    _rebuild();
}

// The selection holds entry indexes, not list rows. They stay in range because showListing clears
// the selection whenever entries_ is replaced.
QList<FsEntry> FilePane::selectedEntries() const {
    QList<FsEntry> out;
    for (int row : selection_.rows()) {
        out.append(entries_.at(row));
    }
    return out;
}

void FilePane::setLoading(bool loading) {
    // A hidden list loses the keyboard to the next widget; the pane holds it
    // meanwhile and hands it back.
    if (loading && list_->hasFocus()) {
        setFocus();
    }
    loading_->setVisible(loading);
    list_->setVisible(!loading);
    // Only when the pane took the keyboard while loading, or holds it for another reason, does the
    // list get it back.
    if (!loading && hasFocus()) {
        list_->setFocus();
    }
}

void FilePane::focusRows() { list_->setFocus(Qt::OtherFocusReason); }

// A listing without a home keeps the previous home_ for the home button. The selection is cleared
// before the rebuild because its indexes refer to the old entries.
void FilePane::showListing(const FsListing& listing) {
    path_ = listing.path;
    entries_ = listing.entries;
    drives_ = listing.drives;
    error_ = listing.error;
    if (listing.home) {
        home_ = listing.home;
    }
    selection_.clear();
    _rebuild();
}

// With a folder of 3 entries, list row 0 ("..") gives none, rows 1 to 3 give entries 0 to 2, and
// row 4 or -1 (no item) gives none. In the drive list it always gives none.
std::optional<int> FilePane::_entryAt(int listRow) const {
    if (!path_ || listRow < 1 || listRow > entries_.size()) {
        return std::nullopt;
    }
    return listRow - 1;
}

void FilePane::_rebuild() {
    list_->clear();
    pathLine_->setText(path_ ? *path_ : corvane::tr(QStringLiteral("fm_drives")));
    if (!path_) {
        for (const QString& drive : drives_) {
            list_->addItem(new QListWidgetItem(style()->standardIcon(QStyle::SP_DriveHDIcon),
                                               corvane::tr(QStringLiteral("fm_drive_dbl"), {{QStringLiteral("d"), drive}})));
        }
    } else {
        list_->addItem(new QListWidgetItem(style()->standardIcon(QStyle::SP_FileDialogToParent),
                                           corvane::tr(QStringLiteral("fm_up_dbl"))));
        for (const FsEntry& entry : entries_) {
            // A folder shows only its name; a file gets four spaces and its formatted size after
            // the name.
            const QString text = entry.isDir ? entry.name : entry.name + QStringLiteral("    ") + file_manager::fmtSize(entry.size);
            list_->addItem(new QListWidgetItem(style()->standardIcon(entry.isDir ? QStyle::SP_DirIcon : QStyle::SP_FileIcon), text));
        }
    }
    // A new listing: the cursor at the top, and a name typed from now on is
    // looked for afresh, not added to one typed in the folder before.
    list_->keyboardSearch(QString());
    list_->setCurrentRow(0);
    _paintSelection();
}

// The list's own selection is off, so the selection is shown as a highlight colour at 25 %
// opacity. The loop does nothing in the drive list, and item(i + 1) skips "..". Rename needs
// exactly one selected row; delete needs at least one.
void FilePane::_paintSelection() {
    QColor tint = palette().color(QPalette::Highlight);
    tint.setAlphaF(0.25);
    for (int i = 0; i < entries_.size() && path_; ++i) {
        QListWidgetItem* item = list_->item(i + 1);
        item->setBackground(selection_.contains(i) ? QBrush(tint) : QBrush());
    }
    rename_->setEnabled(selection_.rows().size() == 1);
    delete_->setEnabled(!selection_.rows().isEmpty());
    _updateSummary();
}

void FilePane::_updateSummary() {
    // An error replaces the counts entirely and is shown in red.
    if (error_) {
        summary_->setStyleSheet(QStringLiteral("font-size: 11px; color: #E53935;"));
        summary_->setText(corvane::tr(QStringLiteral("fm_error"), {{QStringLiteral("e"), *error_}}));
        return;
    }
    // With 3 folders and 5 files, the line reads with d=3 and f=5; if 2 are selected, the selected
    // text with n=2 is appended.
    int folders = 0;
    for (const FsEntry& entry : entries_) {
        folders += entry.isDir ? 1 : 0;
    }
    QString text = corvane::tr(QStringLiteral("fm_folders_files"),
                               {{QStringLiteral("d"), QString::number(folders)},
                                {QStringLiteral("f"), QString::number(entries_.size() - folders)}});
    if (!selection_.rows().isEmpty()) {
        text += corvane::tr(QStringLiteral("fm_selected"), {{QStringLiteral("n"), QString::number(selection_.rows().size())}});
    }
    summary_->setStyleSheet(QStringLiteral("font-size: 11px;"));
    summary_->setText(text);
}

// The row is an entry index. The selection receives the entry count and whether Shift and Ctrl
// were held, then the pane repaints, so the buttons and summary follow at once.
void FilePane::clickRow(int row, Qt::KeyboardModifiers modifiers) {
    selection_.click(row, static_cast<int>(entries_.size()), modifiers.testFlag(Qt::ShiftModifier),
                     modifiers.testFlag(Qt::ControlModifier));
    _paintSelection();
}

// The argument is a list row. In the drive list it indexes drives_ directly, and the bounds check
// covers a current row of -1 or past the end. Opening a file does nothing.
void FilePane::_openRow(int row) {
    if (!path_) {
        if (row >= 0 && row < drives_.size()) {
            emit openRequested(drives_.at(row));
        }
        return;
    }
    if (row == 0) {
        emit openRequested(parentPath(path_));
        return;
    }
    if (const std::optional<int> entry = _entryAt(row); entry && entries_.at(*entry).isDir) {
        emit openRequested(joinPath(*path_, entries_.at(*entry).name));
    }
}

bool FilePane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_) {
        // Focus on the rows emits activated, so the screen's commands (F2, Delete, F5) act on this
        // pane.
        if (event->type() == QEvent::FocusIn) {
            emit activated();
        } else if (event->type() == QEvent::KeyPress) {
            // A true result from _onRowsKey consumes the key; false lets the list and then the
            // screen have it.
            return _onRowsKey(static_cast<QKeyEvent*>(event));
        }
        return QWidget::eventFilter(watched, event);
    }
    if (watched == list_->viewport()) {
        return _onViewportEvent(event);
    }
    return QWidget::eventFilter(watched, event);
}

// The keys that mean more here than in a plain list. The others move the
// list's cursor as usual (arrows, page keys, typed names), or go on to the
// screen when the list ignores them (Delete, F2, F5).
bool FilePane::_onRowsKey(const QKeyEvent* event) {
    // The keypad flag is dropped so that keypad Enter, or a key pressed while the keypad flag is
    // set, still counts as unmodified for the Tab test and the click flags.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        _openRow(list_->currentRow());
        return true;
    // Backspace is consumed even in the drive list, where there is nothing above, so the list
    // never acts on it.
    case Qt::Key_Backspace:
        if (path_) {
            emit openRequested(parentPath(path_));
        }
        return true;
    case Qt::Key_Space:
        // Space on ".." or on a drive selects nothing but is still consumed.
        if (const std::optional<int> entry = _entryAt(list_->currentRow())) {
            clickRow(*entry, modifiers);
        }
        return true;
    case Qt::Key_Tab:
        // Tab with any modifier falls through to the list's default handling.
        if (modifiers == Qt::NoModifier) {
            emit otherPaneRequested();
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool FilePane::_onViewportEvent(QEvent* event) {
    switch (event->type()) {
    // Every press moves the keyboard cursor to the row under the mouse, but only a left press on
    // an entry changes the selection; a right press leaves it unchanged. Returning true keeps the
    // list's own mouse handling out.
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        emit activated();
        const int listRow = list_->indexAt(mouse->position().toPoint()).row();
        if (listRow >= 0) {
            list_->setCurrentRow(listRow);
        }
        pressAt_ = mouse->position().toPoint();
        pressRow_ = _entryAt(listRow);
        if (pressRow_ && mouse->button() == Qt::LeftButton) {
            clickRow(*pressRow_, mouse->modifiers());
        }
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A drag starts only from a press on an entry, with the left button held, once the
        // Manhattan distance reaches the platform's drag distance. Clearing pressRow_ means one
        // press starts at most one drag.
        if (pressRow_ && mouse->buttons().testFlag(Qt::LeftButton) &&
            (mouse->position().toPoint() - pressAt_).manhattanLength() >= QApplication::startDragDistance()) {
            const int row = *std::exchange(pressRow_, std::nullopt);
            _startDrag(row);
        }
        return true;
    }
    case QEvent::MouseButtonRelease:
        pressRow_.reset();
        return true;
    // Opens the list row under the mouse. The press that came before it has already been through
    // the selection path above.
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (QListWidgetItem* item = list_->itemAt(mouse->position().toPoint())) {
            _openRow(list_->row(item));
        }
        return true;
    }
    default:
        // QWidget::eventFilter returns false here, so other viewport events, such as the wheel,
        // reach the list normally.
        return QWidget::eventFilter(list_->viewport(), event);
    }
}

// The payload records the pane's side, its folder (null in the drive list) and each carried entry
// as name, is-folder and size under the keys n, d and s.
void FilePane::_startDrag(int row) {
    // An unselected row travels alone; a selected one takes the selection along.
    const QList<FsEntry> carried = selection_.contains(row) ? selectedEntries() : QList<FsEntry>{entries_.at(row)};
    QJsonArray rows;
    for (const FsEntry& entry : carried) {
        rows.append(QJsonObject{{QStringLiteral("n"), entry.name}, {QStringLiteral("d"), entry.isDir}, {QStringLiteral("s"), entry.size}});
    }
    const QJsonObject payload{{QStringLiteral("local"), local_},
                              {QStringLiteral("path"), path_ ? QJsonValue(*path_) : QJsonValue(QJsonValue::Null)},
                              {QStringLiteral("entries"), rows}};
    auto* mime = new QMimeData;
    mime->setData(QLatin1String(kDragMime), QJsonDocument(payload).toJson(QJsonDocument::Compact));
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(dragChip(style(), static_cast<int>(carried.size())));
    // A negative hot spot puts the chip 8 pixels below and to the right of the cursor.
    drag->setHotSpot(QPoint(-8, -8));
    // exec runs its own event loop until the drop or cancel, and offers only a copy.
    drag->exec(Qt::CopyAction);
}

bool FilePane::_acceptsDrag(const QMimeData* mime) const {
    if (mime->hasFormat(QLatin1String(kDragMime))) {
        const QJsonObject payload = QJsonDocument::fromJson(mime->data(QLatin1String(kDragMime))).object();
        // A pane drag is accepted only from the other side, so dropping rows onto their own pane
        // is refused. A desktop drag is accepted when it carries any URLs.
        return payload.value(QStringLiteral("local")).toBool() != local_;
    }
    return mime->hasUrls();
}

void FilePane::_setHover(bool on) {
    // An empty style sheet removes the border when the drag leaves or drops.
    setStyleSheet(on ? QStringLiteral("#%1 { border: 2px solid palette(highlight); }").arg(objectName()) : QString());
}

void FilePane::dragEnterEvent(QDragEnterEvent* event) {
    if (_acceptsDrag(event->mimeData())) {
        event->acceptProposedAction();
        _setHover(true);
    }
}

void FilePane::dragLeaveEvent(QDragLeaveEvent*) { _setHover(false); }

void FilePane::dropEvent(QDropEvent* event) {
    _setHover(false);
    const QMimeData* mime = event->mimeData();
    if (!_acceptsDrag(mime)) {
        return;
    }
    event->acceptProposedAction();
    // A pane drop hands back the dragged entries and the source folder, read through readListing
    // from the same payload that _startDrag wrote.
    if (mime->hasFormat(QLatin1String(kDragMime))) {
        const QJsonObject payload = QJsonDocument::fromJson(mime->data(QLatin1String(kDragMime))).object();
        const FsListing rows = readListing(payload);
        emit paneDrop(rows.entries, rows.path);
        return;
    }
    QStringList paths;
    for (const QUrl& url : mime->urls()) {
        // URLs that are not local files are skipped, so osDrop can be emitted with an empty list.
        if (url.isLocalFile()) {
            paths.append(QDir::toNativeSeparators(url.toLocalFile()));
        }
    }
    emit osDrop(paths);
}

}  // namespace corvane
