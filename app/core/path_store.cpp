/*
 * Keeps one folder path in a text file: none is written as empty text, and load returns whatever
 * readTrimmedText gives.
 */
#include "app/core/path_store.h"

#include "app/core/data_paths.h"
#include "app/core/text_file.h"

namespace corvane {

PathStore::PathStore(QString dataDir) : path_(dataDir + "/last_local_path.txt") {}
PathStore::PathStore() : PathStore(paths::dataDir()) {}

std::optional<QString> PathStore::load() const {
    return readTrimmedText(path_);
}

void PathStore::save(const std::optional<QString>& path) const {
    writeText(path_, path.value_or(QString()).toUtf8());
}

}  // namespace corvane
