#include "service/service_log.h"

#include <cstdlib>

namespace corvane {

std::filesystem::path defaultServiceLogPath() {
    if (const char* path = std::getenv("CORVANE_SERVICE_LOG"); path && *path) {
        return path;
    }
    return "/var/log/corvane/service.log";
}

}  // namespace corvane
