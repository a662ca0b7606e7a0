#include "service/install_location.h"

#include <sys/stat.h>

namespace corvane {
namespace {

// Who may change the entry itself (its content, or a folder's list).
bool writableByOthers(const struct stat& entry) {
    return entry.st_uid != 0 || (entry.st_mode & S_IWOTH) != 0 || ((entry.st_mode & S_IWGRP) != 0 && entry.st_gid != 0);
}

}  // namespace

std::string unsafeInstallLocation(const std::filesystem::path& executable) {
    std::error_code ec;
    const std::filesystem::path binary = std::filesystem::canonical(executable, ec);
    if (ec) {
        return executable.string() + ": " + ec.message();
    }
    struct stat below {};
    for (std::filesystem::path path = binary;; path = path.parent_path()) {
        struct stat entry {};
        if (::stat(path.c_str(), &entry) != 0) {
            return path.string() + ": cannot be checked";
        }
        // In a sticky folder such as /tmp others may add entries but not
        // rename or remove one they do not own, so a root-owned folder below
        // it stays put. Not for the binary's own folder: what others add
        // beside the binary is not theirs to place.
        const bool stickyOverRootFolder = path != binary && path != binary.parent_path() &&
                                          (entry.st_mode & S_ISVTX) != 0 && entry.st_uid == 0 && below.st_uid == 0;
        if (writableByOthers(entry) && !stickyOverRootFolder) {
            return path.string() + ": writable by users other than root";
        }
        if (path == path.root_path()) {
            return {};
        }
        below = entry;
    }
}

}  // namespace corvane
