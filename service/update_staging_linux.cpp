#include "service/update_staging.h"

#include "ipc/unique_fd.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {
namespace {

using ipc::UniqueFd;

std::string failure(const std::filesystem::path& path, const char* what) {
    return path.string() + ": " + what + " (" + std::strerror(errno) + ")";
}

// Every entry is opened relative to its already opened folder and without
// following a final link, so renaming things on the way cannot redirect the
// copy. O_NONBLOCK keeps a planted FIFO from stalling the open.
int openEntry(int folder, const char* name) {
    return ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

std::string copyFile(int from, const struct stat& info, int toFolder, const char* name,
                     const std::filesystem::path& shown) {
    UniqueFd to(::openat(toFolder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         info.st_mode & 0700));
    if (to.get() < 0) {
        return failure(shown, "cannot be created in the copy");
    }
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got == 0) {
            return {};
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return failure(shown, "cannot be read");
        }
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(to.get(), buffer + written, size_t(got - written));
            if (put < 0 && errno != EINTR) {
                return failure(shown, "cannot be written to the copy");
            }
            written += put > 0 ? put : 0;
        }
    }
}

std::string copyFolder(int from, int to, const std::filesystem::path& shown);

std::string copyEntry(int fromFolder, int toFolder, const char* name,
                      const std::filesystem::path& shown) {
    UniqueFd from(openEntry(fromFolder, name));
    if (from.get() < 0) {
        return errno == ELOOP ? shown.string() + ": a link, refused"
                              : failure(shown, "cannot be opened");
    }
    struct stat info {};
    if (::fstat(from.get(), &info) != 0) {
        return failure(shown, "cannot be checked");
    }
    if (S_ISDIR(info.st_mode)) {
        if (::mkdirat(toFolder, name, 0700) != 0) {
            return failure(shown, "cannot be created in the copy");
        }
        UniqueFd to(::openat(toFolder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (to.get() < 0) {
            return failure(shown, "cannot be opened in the copy");
        }
        return copyFolder(from.get(), to.get(), shown);
    }
    // A second name of a file may be one the user could not have written.
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1) {
        return shown.string() + ": not a plain file or folder, refused";
    }
    return copyFile(from.get(), info, toFolder, name, shown);
}

std::string copyFolder(int from, int to, const std::filesystem::path& shown) {
    // fdopendir takes over the descriptor it is given.
    UniqueFd listed(::dup(from));
    std::unique_ptr<DIR, int (*)(DIR*)> folder(
        listed.get() >= 0 ? ::fdopendir(listed.get()) : nullptr, ::closedir);
    if (!folder) {
        return failure(shown, "cannot be listed");
    }
    listed.release();
    while (const dirent* entry = ::readdir(folder.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        if (std::string error = copyEntry(from, to, entry->d_name, shown / name); !error.empty()) {
            return error;
        }
    }
    return {};
}

}  // namespace

StagedUpdate stageUpdateFolder(const std::filesystem::path& source,
                               const std::filesystem::path& parent) {
    UniqueFd from(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (from.get() < 0) {
        return {{},
                errno == ELOOP || errno == ENOTDIR ? source.string() + ": not a folder, refused"
                                                   : failure(source, "cannot be opened")};
    }
    // mkdtemp: a new name, mode 0700, never an existing folder.
    std::string pattern = (parent / "corvane-update-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return {{}, failure(parent, "no folder for the copy")};
    }
    const std::filesystem::path staged = pattern;
    UniqueFd to(::open(staged.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::string error = to.get() < 0 ? failure(staged, "cannot be opened")
                                     : copyFolder(from.get(), to.get(), source);
    std::error_code ignored;
    if (!error.empty()) {
        std::filesystem::remove_all(staged, ignored);
        return {{}, std::move(error)};
    }
    // remove_all removes links themselves, never what they point to.
    std::filesystem::remove_all(source, ignored);
    return {staged, {}};
}

}  // namespace corvane
