// The local address book ("address_book.json"): a JSON array of
// {"id", "name"} in list order, used while no account is signed in. Never
// reports errors: an unreadable or malformed file reads as empty, a failed
// save leaves the old file.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "app/directory/saved_host.h"

namespace corvane {

class BookStore {
public:
    // Keeps the file in dataDir (the data folder unless a test says otherwise).
    explicit BookStore(const QString& dataDir);
    BookStore();

    QList<SavedHost> load() const;
    void save(const QList<SavedHost>& hosts) const;

    // The file's format; empty on any malformed content.
    static QList<SavedHost> parse(const QByteArray& bytes);
    // Server entry numbers are never written.
    static QByteArray serialize(const QList<SavedHost>& hosts);

private:
    QString path_;
};

}  // namespace corvane
