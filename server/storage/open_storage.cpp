#include "server/storage/postgres_storage.h"
#include "server/storage/sqlite_storage.h"
#include "server/storage/storage.h"

namespace corvane {

std::unique_ptr<Storage> openStorage(const std::string& url) {
    if (url.starts_with("postgresql://") || url.starts_with("postgres://")) {
        return openPostgresStorage(url);
    }
    const std::string_view prefix = "sqlite:";
    return openSqliteStorage(url.starts_with(prefix) ? url.substr(prefix.size()) : url);
}

}  // namespace corvane
