#pragma once

#include <memory>
#include <string>

#include "server/storage/storage.h"

namespace corvane {

// PostgreSQL behind a small pool of connections; what several nodes of one
// deployment share.
std::unique_ptr<Storage> openPostgresStorage(const std::string& url);

}  // namespace corvane
