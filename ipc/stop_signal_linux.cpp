#include "ipc/stop_signal.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace corvane::ipc {

StopSignal::StopSignal() : handle_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopSignal::~StopSignal() {
    if (handle_ >= 0) {
        ::close(int(handle_));
    }
}

void StopSignal::set() {
    // The counter is never read back, so the eventfd stays readable for good.
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(int(handle_), &one, sizeof one);
}

bool StopSignal::isSet() const { return waitFor(0); }

bool StopSignal::waitFor(int ms) const {
    pollfd fd{int(handle_), POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&fd, 1, ms);
    } while (rc < 0 && errno == EINTR);
    return rc > 0;
}

}  // namespace corvane::ipc
