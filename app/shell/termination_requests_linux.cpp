/*
 * Turns SIGTERM, SIGINT and SIGHUP into calls on the main thread. The signal handler writes the
 * signal number as one byte into a non-blocking socket pair. A socket notifier on the read end
 * drains the pair and calls onRequest with each signal's name. The destructor puts back the
 * handlers that were in place before and closes both ends.
 */
#include "app/shell/termination_requests.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The write end of the pipe to the main thread; the handler may do nothing
// else that is not async-signal-safe.
volatile std::sig_atomic_t gWriteEnd = -1;

extern "C" void onSignal(int number) {
    // write can change errno, and the code the signal interrupted may be about to read it, so
    // errno is restored on the way out.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // A full pipe already holds a request: dropping this one loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(gWriteEnd, &byte, 1);
    errno = savedErrno;
}

QString signalName(int number) {
    switch (number) {
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGHUP: return QStringLiteral("SIGHUP");
    default: return QStringLiteral("signal %1").arg(number);
    }
}

}  // namespace

struct TerminationRequests::Platform {
    int fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier;
    // The handlers replaced at construction, in the same order as kSignals; the destructor
    // reinstalls them.
    struct sigaction previous[std::size(kSignals)] = {};

    ~Platform() {
        notifier.reset();
        for (size_t i = 0; i < std::size(kSignals); ++i) {
            sigaction(kSignals[i], &previous[i], nullptr);
        }
        // Cleared only after the old handlers are back, so no handler of this object is left
        // installed with a descriptor about to be closed.
        gWriteEnd = -1;
        for (const int fd : fds) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
};

TerminationRequests::TerminationRequests(std::function<void(const QString& name)> onRequest)
    : platform_(std::make_unique<Platform>()) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, platform_->fds) != 0) {
        platform_->fds[0] = platform_->fds[1] = -1;
        // Returning here installs no handler, so the three signals keep the behaviour they had
        // before.
        return;
    }
    gWriteEnd = platform_->fds[1];
    platform_->notifier = std::make_unique<QSocketNotifier>(platform_->fds[0], QSocketNotifier::Read);
    connect(platform_->notifier.get(), &QSocketNotifier::activated, this,
            [this, onRequest = std::move(onRequest)] {
                unsigned char byte = 0;
                // Because the read end is non-blocking, the loop stops once the pair is empty;
                // signals that queued up before the notifier fired each produce one call, in
                // arrival order.
                while (::read(platform_->fds[0], &byte, 1) == 1) {
                    onRequest(signalName(byte));
                }
            });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        sigaction(kSignals[i], &action, &platform_->previous[i]);
    }
}

TerminationRequests::~TerminationRequests() = default;

}  // namespace corvane
