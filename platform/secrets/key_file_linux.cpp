// The fallback key: 32 random bytes in "<data folder>/secret.key", readable by
// the owner only. Created atomically (temporary file + link) so that two
// starts racing on a fresh folder end up with the same key.
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/secrets/secret_key.h"

namespace corvane {
namespace {

constexpr const char* kKeyFileName = "secret.key";

// One owner for a file descriptor.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Moves exactly `size` bytes with ::read or ::write, resuming after
// interruptions and short transfers; false on an error or end of file.
template <class Byte, class Transfer>
bool transferAll(int fd, Byte* data, std::size_t size, Transfer transfer) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = transfer(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<SecretKey> readKeyFile(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        return std::nullopt;
    }
    struct stat st {};
    // A key that someone else owns or wrote could be known to them.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        st.st_size != static_cast<off_t>(sizeof(SecretKey::bytes))) {
        return std::nullopt;
    }
    if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0600) != 0) {
        return std::nullopt;
    }
    SecretKey key;
    if (!transferAll(fd.get(), key.bytes.data(), key.bytes.size(), ::read)) {
        return std::nullopt;
    }
    return key;
}

bool createKeyFile(const std::string& dir, const std::string& path) {
    std::string temp = dir + "/.secret.key.XXXXXX";
    Fd fd(::mkstemp(temp.data()));  // mkstemp creates with mode 0600
    if (fd.get() < 0) {
        return false;
    }
    SecretKey key;
    randombytes_buf(key.bytes.data(), key.bytes.size());
    bool ok = transferAll(fd.get(), key.bytes.data(), key.bytes.size(), ::write) &&
              ::fsync(fd.get()) == 0;
    // link() never replaces: whoever links first wins and everyone reads that key.
    if (ok && ::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
        ok = false;
    }
    ::unlink(temp.c_str());
    return ok;
}

}  // namespace

std::optional<SecretKey> loadOrCreateKeyFile(const std::string& dataDir) {
    if (sodium_init() < 0 || dataDir.empty()) {
        return std::nullopt;
    }
    const std::string path = dataDir + "/" + kKeyFileName;
    if (auto key = readKeyFile(path)) {
        return key;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        return std::nullopt;  // present but unusable: never replace a key silently
    }
    if (!createKeyFile(dataDir, path)) {
        return std::nullopt;
    }
    return readKeyFile(path);
}

}  // namespace corvane
