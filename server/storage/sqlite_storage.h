#pragma once

#include <memory>
#include <string>

#include "server/storage/storage.h"

namespace corvane {

// One SQLite file in WAL mode behind one connection and a mutex: enough for a
// single node, where every query is short.
std::unique_ptr<Storage> openSqliteStorage(const std::string& path);

}  // namespace corvane
