// The home screen's address book without its drawing: which storage holds
// the book (the account while signed in, the local file otherwise), adding,
// removing, moving the local book into the account, and the presence of the
// saved partners. Main thread only.
#pragma once

#include <QList>
#include <QSet>
#include <QStringList>
#include <QCoroTask>
#include <functional>

#include "app/directory/saved_host.h"

namespace corvane {

class AuthService;
class BookStore;

class AddressBook {
public:
    struct Hooks {
        // The list or the online set changed: redraw.
        std::function<void()> onChanged;
        // True while the signaling client is registered.
        std::function<bool()> isRegistered;
        // Asks the rendezvous server which of these IDs are online.
        std::function<void(const QStringList& ids)> queryPresence;
    };

    AddressBook(AuthService& auth, const BookStore& store, Hooks hooks);

    const QList<SavedHost>& hosts() const { return hosts_; }
    const QSet<QString>& online() const { return online_; }

    QCoro::Task<> _loadBook();
    // An empty name becomes the ID. Duplicates are allowed.
    QCoro::Task<> _addToBook(QString name, QString id);
    QCoro::Task<> _removeFromBook(SavedHost entry);
    // Moves the local entries into the signed-in account; entries the server
    // did not take stay in the local file.
    QCoro::Task<> _mergeLocalBookToServer();
    void _queryPresence();
    // The answer to a presence query replaces the online set.
    void setOnline(const QSet<QString>& online);

private:
    void _changed();

    AuthService& auth_;
    const BookStore& store_;
    Hooks hooks_;
    QList<SavedHost> hosts_;
    QSet<QString> online_;
};

}  // namespace corvane
