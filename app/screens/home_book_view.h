// The address-book section of the home screen: its header with the add
// button and one card per entry with a presence lamp, connect and delete.
#pragma once

#include <QFrame>
#include <QList>
#include <QSet>
#include <functional>
#include <optional>

#include "app/directory/saved_host.h"

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class BookCard : public QFrame {
    Q_OBJECT

public:
    BookCard(const SavedHost& host, bool mine, bool online, QWidget* parent);
    bool mine() const { return mine_; }
    const SavedHost& host() const { return host_; }
    // null for this installation's own entry
    QToolButton* connectButton() const { return connect_; }
    QToolButton* removeButton() const { return remove_; }

    std::function<void(const QString& id)> onConnect;
    std::function<void(const SavedHost& host)> onRemove;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    SavedHost host_;
    bool mine_;
    QToolButton* connect_ = nullptr;
    QToolButton* remove_ = nullptr;
};

class AddressBookView : public QWidget {
    Q_OBJECT

public:
    explicit AddressBookView(QWidget* parent = nullptr);

    void showEntries(const QList<SavedHost>& hosts, const QSet<QString>& online,
              const std::optional<QString>& myId);
    void retranslate();
    QList<BookCard*> cards() const;

    std::function<void()> onAdd;
    std::function<void(const QString& id)> onConnect;
    std::function<void(const SavedHost& host)> onRemove;

private:
    QLabel* title_;
    QToolButton* add_;
    QLabel* empty_;
    QVBoxLayout* list_;
    // What the cards show now: unchanged data leaves the lamps pulsing on.
    QList<SavedHost> shownHosts_;
    QSet<QString> shownOnline_;
    std::optional<QString> shownId_;
    bool drawn_ = false;
};

}  // namespace corvane
