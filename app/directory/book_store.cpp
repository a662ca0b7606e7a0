/*
 * Reads and writes the local address book as a compact JSON array in the data folder. load and
 * save are file wrappers around the static parse and serialize, so the format can be checked
 * without a file.
 */
#include "app/directory/book_store.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/core/data_paths.h"
#include "app/core/text_file.h"

namespace corvane {

BookStore::BookStore(const QString& dataDir) : path_(dataDir + "/address_book.json") {}
BookStore::BookStore() : BookStore(paths::dataDir()) {}

QList<SavedHost> BookStore::load() const {
    QFile file(path_);
    // A missing or unreadable file reads as an empty book.
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return parse(file.readAll());
}

// writeText's result is dropped; a failed write leaves the earlier file.
void BookStore::save(const QList<SavedHost>& hosts) const { writeText(path_, serialize(hosts)); }

QList<SavedHost> BookStore::parse(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        return {};
    }
    QList<SavedHost> hosts;
    for (const QJsonValue& element : document.array()) {
        // A non-object element becomes an empty object here, so its type is checked again on
        // element below.
        const QJsonObject entry = element.toObject();
        const QJsonValue id = entry.value(QLatin1String("id"));
        const QJsonValue name = entry.value(QLatin1String("name"));
        // One bad entry spoils the file: a half-read book would be saved back
        // shortened at the next change.
        if (!element.isObject() || !id.isString() ||
            !(name.isString() || name.isNull() || name.isUndefined())) {
            return {};
        }
        // A null or missing name becomes "" through toString; entries from the file never carry a
        // serverId.
        hosts.append({id.toString(), name.toString(), std::nullopt});
    }
    return hosts;
}

QByteArray BookStore::serialize(const QList<SavedHost>& hosts) {
    QJsonArray array;
    for (const SavedHost& host : hosts) {
        // Only id and name are written, so a saved server entry reloads without its serverId.
        array.append(QJsonObject{{"id", host.id}, {"name", host.name}});
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

}  // namespace corvane
