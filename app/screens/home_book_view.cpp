/*
 * Builds the address book: a header with an add button, a label shown when there are no entries,
 * and one BookCard per saved host. The view remembers the hosts, online set and own id it last
 * showed, and it rebuilds the cards only when one of these changes. Each card sends its connect
 * and remove actions to the view's callbacks, which pass them on to their own owners. A card for
 * this installation's own entry has no connect button and does not react to clicks.
 */
#include "app/screens/home_book_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core/i18n.h"
#include "app/screens/home_icons.h"
#include "app/screens/home_widgets.h"

namespace corvane {

namespace {

QToolButton* iconButton(const QIcon& icon, const QString& tip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setIcon(icon);
    button->setIconSize({18, 18});
    button->setToolTip(tip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

BookCard::BookCard(const SavedHost& host, bool mine, bool online, QWidget* parent)
    : QFrame(parent), host_(host), mine_(mine) {
    setObjectName(QStringLiteral("bookCard"));
    // Only other people's entries look clickable.
    setCursor(mine ? Qt::ArrowCursor : Qt::PointingHandCursor);
    // The own entry always shows a lit lamp, whatever the online set says.
    auto* lamp = new PresenceLamp(mine || online, this);
    auto* icon = new QLabel(this);
    icon->setPixmap((mine ? home_icons::person(false) : home_icons::computer()).pixmap(22, 22));
    // An entry with an empty name shows its id as the title.
    auto* title = new QLabel(host.name.isEmpty() ? host.id : host.name, this);
    title->setObjectName(QStringLiteral("cardTitle"));
    auto* subtitle = new QLabel(
        mine ? host.id + QStringLiteral(" · ") + corvane::tr(QStringLiteral("this_is_you")) : host.id,
        this);
    subtitle->setObjectName(QStringLiteral("cardSubtitle"));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 8, 8);
    row->addWidget(lamp);
    row->addWidget(icon);
    row->addLayout(texts, 1);
    if (!mine) {
        connect_ = iconButton(home_icons::enter(), corvane::tr(QStringLiteral("connect_tooltip")), this);
        connect_->setObjectName(QStringLiteral("bookConnect"));
        QObject::connect(connect_, &QToolButton::clicked, this, [this] {
            if (onConnect) {
                onConnect(host_.id);
            }
        });
        row->addWidget(connect_);
    }
    remove_ = iconButton(home_icons::remove(), corvane::tr(QStringLiteral("delete")), this);
    remove_->setObjectName(QStringLiteral("bookRemove"));
    QObject::connect(remove_, &QToolButton::clicked, this, [this] {
        if (onRemove) {
            onRemove(host_);
        }
    });
    row->addWidget(remove_);
}

void BookCard::mouseReleaseEvent(QMouseEvent* event) {
    // The base handler runs first, and only then does the click count as a connect.
    QFrame::mouseReleaseEvent(event);
    // The release must fall inside the card, so pressing and then dragging off the card does not
    // connect.
    if (!mine_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        onConnect) {
        onConnect(host_.id);
    }
}

AddressBookView::AddressBookView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("addressBook"));
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("sectionTitle"));
    add_ = iconButton(home_icons::add(), QString(), this);
    add_->setObjectName(QStringLiteral("bookAdd"));
    connect(add_, &QToolButton::clicked, this, [this] {
        if (onAdd) {
            onAdd();
        }
    });
    auto* header = new QHBoxLayout;
    header->addWidget(title_, 1);
    header->addWidget(add_);
    empty_ = new QLabel(this);
    empty_->setObjectName(QStringLiteral("dimText"));
    empty_->setWordWrap(true);
    list_ = new QVBoxLayout;
    list_->setSpacing(8);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(header);
    layout->addWidget(empty_);
    layout->addLayout(list_);
    retranslate();
}

void AddressBookView::retranslate() {
    title_->setText(corvane::tr(QStringLiteral("book_title")));
    add_->setToolTip(corvane::tr(QStringLiteral("add_pc_tooltip")));
    empty_->setText(corvane::tr(QStringLiteral("book_empty")));
    // Clearing drawn_ makes showEntries rebuild even with unchanged data, so the new cards carry
    // the translated texts.
    drawn_ = false;
    showEntries(shownHosts_, shownOnline_, shownId_);
}

void AddressBookView::showEntries(const QList<SavedHost>& hosts, const QSet<QString>& online,
                           const std::optional<QString>& myId) {
    // When nothing differs from what is shown, the existing cards stay as they are.
    if (drawn_ && hosts == shownHosts_ && online == shownOnline_ && myId == shownId_) {
        return;
    }
    drawn_ = true;
    shownHosts_ = hosts;
    shownOnline_ = online;
    shownId_ = myId;
    for (BookCard* card : cards()) {
        // Deletion is deferred to the event loop. Hiding takes the card off screen now, and
        // removeWidget drops it from the layout so cards() no longer returns it.
        card->deleteLater();
        card->hide();
        list_->removeWidget(card);
    }
    // The empty-book text is visible only when there are no hosts.
    empty_->setVisible(hosts.isEmpty());
    for (const SavedHost& host : hosts) {
        // An entry is the own one only when myId is set and equals the host id.
        auto* card = new BookCard(host, myId && host.id == *myId, online.contains(host.id), this);
        card->onConnect = [this](const QString& id) {
            if (onConnect) {
                onConnect(id);
            }
        };
        card->onRemove = [this](const SavedHost& entry) {
            if (onRemove) {
                onRemove(entry);
            }
        };
        list_->addWidget(card);
    }
}

QList<BookCard*> AddressBookView::cards() const {
    QList<BookCard*> shown;
    for (int i = 0; i < list_->count(); ++i) {
        // The dynamic_cast skips layout items that are not cards.
        if (auto* card = dynamic_cast<BookCard*>(list_->itemAt(i)->widget())) {
            shown.append(card);
        }
    }
    return shown;
}

}  // namespace corvane
