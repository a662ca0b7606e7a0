/*
 * Keeps the displayed book in hosts_ and picks its source at each step. While signed in, every
 * change goes to the account and the book is reloaded from it; otherwise changes are made in
 * memory and saved to the local file. Each change calls onChanged, and each completed load also
 * asks for presence.
 */
#include "app/directory/address_book.h"

#include "app/directory/auth_service.h"
#include "app/directory/book_store.h"

namespace corvane {
namespace {

QSet<QString> idsOf(const QList<SavedHost>& hosts) {
    QSet<QString> ids;
    for (const SavedHost& host : hosts) {
        ids.insert(host.id);
    }
    return ids;
}

}  // namespace

AddressBook::AddressBook(AuthService& auth, const BookStore& store, Hooks hooks)
    : auth_(auth), store_(store), hooks_(std::move(hooks)) {}

QCoro::Task<> AddressBook::_loadBook() {
    if (auth_.signedIn()) {
        const auto hosts = co_await auth_.bookList();
        if (!hosts) {
            // The request failed: keep showing what we had.
            co_return;
        }
        hosts_ = *hosts;
    } else {
        hosts_ = store_.load();
    }
    _changed();
    _queryPresence();
}

QCoro::Task<> AddressBook::_addToBook(QString name, QString id) {
    if (name.isEmpty()) {
        name = id;
    }
    if (auth_.signedIn()) {
        // The account copy is reloaded only when the server accepted the entry; on refusal nothing
        // on screen changes.
        if (co_await auth_.bookAdd(name, id)) {
            co_await _loadBook();
        }
        co_return;
    }
    hosts_.append({id, name, std::nullopt});
    _changed();
    store_.save(hosts_);
}

QCoro::Task<> AddressBook::_removeFromBook(SavedHost entry) {
    // An entry without a server id is removed locally even while signed in; removeOne drops only
    // the first equal entry, so one of two duplicates stays.
    if (auth_.signedIn() && entry.serverId) {
        if (co_await auth_.bookDelete(*entry.serverId)) {
            co_await _loadBook();
        }
        co_return;
    }
    hosts_.removeOne(entry);
    _changed();
    store_.save(hosts_);
}

QCoro::Task<> AddressBook::_mergeLocalBookToServer() {
    if (!auth_.signedIn()) {
        co_return;
    }
    const QList<SavedHost> local = store_.load();
    if (local.isEmpty()) {
        co_return;
    }
    const AuthService::BookListing before = co_await auth_.bookListing();
    if (!before.ok) {
        co_return;
    }
    // onServer grows as entries are sent, so a duplicate local entry is sent only once; the add
    // results are not checked, because the second listing decides.
    QSet<QString> onServer = idsOf(before.hosts);
    for (const SavedHost& entry : local) {
        if (!onServer.contains(entry.id)) {
            co_await auth_.bookAdd(entry.name, entry.id);
            onServer.insert(entry.id);
        }
    }
    // The local file is emptied only of what the server now really holds.
    const AuthService::BookListing after = co_await auth_.bookListing();
    if (!after.ok) {
        co_return;
    }
    const QSet<QString> held = idsOf(after.hosts);
    QList<SavedHost> refused;
    for (const SavedHost& entry : local) {
        if (!held.contains(entry.id)) {
            refused.append(entry);
        }
    }
    // Only entries missing from the second listing are written back; if either listing fails, the
    // local file is left as it was.
    store_.save(refused);
}

void AddressBook::_queryPresence() {
    // Nothing is asked for an empty book, while the client is not registered, or when either hook
    // is unset.
    if (hosts_.isEmpty() || !hooks_.isRegistered || !hooks_.isRegistered() ||
        !hooks_.queryPresence) {
        return;
    }
    QStringList ids;
    for (const SavedHost& host : hosts_) {
        ids.append(host.id);
    }
    hooks_.queryPresence(ids);
}

void AddressBook::setOnline(const QSet<QString>& online) {
    online_ = online;
    _changed();
}

void AddressBook::_changed() {
    if (hooks_.onChanged) {
        hooks_.onChanged();
    }
}

}  // namespace corvane
