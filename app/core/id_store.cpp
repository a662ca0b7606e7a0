#include "app/core/id_store.h"

#include <QFile>

#include "app/core/data_paths.h"
#include "app/core/text_file.h"

namespace corvane {

IdStore::IdStore(QString dataDir)
    : path_(dataDir + "/client_id.txt"), keyPath_(dataDir + "/client_key.txt") {}
IdStore::IdStore() : IdStore(paths::dataDir()) {}

std::optional<QString> IdStore::load() const { return readTrimmedText(path_); }

void IdStore::save(const QString& id) const { writeText(path_, id.toUtf8()); }

// The device key belongs to the ID: without the ID it proves nothing.
void IdStore::clear() const {
    QFile::remove(path_);
    QFile::remove(keyPath_);
}

}  // namespace corvane
