// The host pipe on Linux: a Unix domain stream socket. Right after accepting,
// the server answers with one byte: 'A' (accepted), 'B' (busy: another client
// is connected) or 'D' (denied by the peer-credential check), so a client can
// tell a busy pipe from a refusal the way a named pipe's busy error does.
#include "ipc/pipe_transport.h"
#include "ipc/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace corvane::ipc {

namespace {

// The one-byte answer the server sends right after accept; knock() reads it on the client side to
// tell admission, a busy pipe and a denial apart.
constexpr char kAccepted = 'A';
constexpr char kBusy = 'B';
constexpr char kDenied = 'D';

using Clock = std::chrono::steady_clock;

// A poll that resumes after EINTR with only the time left, so a signal neither ends the wait early
// nor restarts its full length; e.g. 500 ms with a signal after 200 ms resumes with about 300 ms.
// A negative timeout stays negative, so it still means no limit.
int pollRetrying(pollfd* fds, nfds_t count, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int rc = ::poll(fds, count, timeoutMs);
        if (rc >= 0 || errno != EINTR) {
            return rc;
        }
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            timeoutMs = left.count() > 0 ? int(left.count()) : 0;
        }
    }
}

bool fillAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // Rejects an empty path and one that would fill sun_path completely, so the zeroed buffer
    // always keeps a terminating zero byte after the copied path.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// Best effort and never blocks: the answer is dropped if the socket buffer is full or the peer is
// gone, and MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
void sendByte(int fd, char byte) { [[maybe_unused]] ssize_t n = ::send(fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT); }

// Answers a client that knocks while another one is connected.
void refuseBusy(int listenFd) {
    // Takes the knocker off the backlog and closes it right after the 'B', so it does not sit
    // queued waiting for this server; if it has already left, accept4 fails and nothing is sent.
    UniqueFd extra(::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (extra.valid()) {
        sendByte(extra.get(), kBusy);
    }
}

// One end of the socket, kept nonblocking: each read or write tries the socket first and waits in
// poll only when it would block, with the cancel eventfd, the stop signal and, on the server side,
// the listening socket in the same wait.
class UnixSocketConnection final : public PipeConnection {
public:
    // stopFd and listenFd are watched but not owned (-1: none).
    UnixSocketConnection(UniqueFd socket, int stopFd, int listenFd)
        : socket_(std::move(socket)), cancel_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), stopFd_(stopFd),
          listenFd_(listenFd) {}

    // Takes whatever is there without blocking and waits only when the socket is empty; n of 0
    // returns true at once. rc 0 is the peer's end of stream, and any error other than would-block
    // or EINTR fails the read.
    bool readExact(void* buffer, size_t n) override {
        auto* out = static_cast<uint8_t*>(buffer);
        size_t got = 0;
        while (got < n) {
            const ssize_t rc = ::recv(socket_.get(), out + got, n - got, MSG_DONTWAIT);
            if (rc > 0) {
                got += size_t(rc);
                continue;
            }
            if (rc == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                return false;
            }
            if (!waitReadable()) {
                return false;
            }
        }
        return true;
    }

    WriteResult writeAll(const void* data, size_t size, int timeoutMs) override {
        const auto* in = static_cast<const uint8_t*>(data);
        // The deadline is fixed at entry, so a timeout bounds the whole write, not each chunk;
        // with a negative timeoutMs it is never consulted.
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        size_t sent = 0;
        while (sent < size) {
            const ssize_t rc = ::send(socket_.get(), in + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (rc > 0) {
                sent += size_t(rc);
                continue;
            }
            if (rc < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                return WriteResult::Failed;
            }
            // E.g. timeoutMs 1000 with 400 ms already spent waiting: the next poll waits at most
            // about 600 ms.
            int waitMs = -1;
            if (timeoutMs >= 0) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                if (left.count() <= 0) {
                    // Part of a message may be on the stream: it is unusable now.
                    cancel();
                    return WriteResult::TimedOut;
                }
                waitMs = int(left.count());
            }
            pollfd fds[3] = {{socket_.get(), POLLOUT, 0}, {cancel_.get(), POLLIN, 0}, {stopFd_, POLLIN, 0}};
            // The stop signal is in the set only when one is watched; the cancel or stop signal
            // becoming readable, or a poll error, fails the write without sending more.
            if (pollRetrying(fds, stopFd_ >= 0 ? 3 : 2, waitMs) < 0 || fds[1].revents || fds[2].revents) {
                return WriteResult::Failed;
            }
            // A hung-up or broken socket fails here instead of looping back into send.
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
                return WriteResult::Failed;
            }
        }
        return WriteResult::Ok;
    }

    // The eventfd count is never read back, so this wakes any current poll in waitReadable or
    // writeAll and ends every later one at once; shutdown makes recv report end of stream and send
    // fail.
    void cancel() override {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(cancel_.get(), &one, sizeof one);
        ::shutdown(socket_.get(), SHUT_RDWR);
    }

private:
    // True when the socket has data, end of stream or an error (the following recv tells which);
    // false on cancel, stop or a poll error. poll ignores negative fds, so the same four-entry set
    // serves the client end, which watches neither stop nor listener.
    bool waitReadable() {
        for (;;) {
            pollfd fds[4] = {{socket_.get(), POLLIN, 0},
                             {cancel_.get(), POLLIN, 0},
                             {stopFd_, POLLIN, 0},
                             {listenFd_, POLLIN, 0}};
            if (pollRetrying(fds, 4, -1) < 0 || fds[1].revents || fds[2].revents) {
                return false;
            }
            // While a read on this connection is waiting, knocking clients get the busy answer
            // here instead of piling up in the backlog; the loop then goes on waiting for its own
            // socket.
            if (fds[3].revents & POLLIN) {
                refuseBusy(listenFd_);
            }
            if (fds[0].revents) {
                return true;
            }
        }
    }

    UniqueFd socket_;
    UniqueFd cancel_;
    int stopFd_;
    int listenFd_;
};

// Server end: binds and owns the listening socket at path_ and removes the socket file when
// destroyed. Each accept() admits at most one client and hands it the raw listening fd, so the
// listener must outlive the connections it returns.
class UnixSocketListener final : public PipeListener {
public:
    UnixSocketListener(std::string path, PipeAccess access, const StopSignal& stop)
        : path_(std::move(path)), access_(std::move(access)), stop_(stop) {
        // Bound at once so that clients can knock from now on; a failure is
        // reported (and retried) by the next accept().
        open(openError_);
    }

    // The file is unlinked only when the socket is listening, so an open that failed before listen
    // leaves any file at the path alone.
    ~UnixSocketListener() override {
        if (listen_.valid()) {
            listen_.reset();
            ::unlink(path_.c_str());
        }
    }

    AcceptOutcome accept() override {
        AcceptOutcome outcome;
        // A failed open, in the constructor or an earlier accept, is retried here on each call;
        // its error text is reported as Failed.
        if (!listen_.valid() && !open(openError_)) {
            outcome.kind = AcceptOutcome::Failed;
            outcome.detail = openError_;
            return outcome;
        }
        const int stopFd = int(stop_.nativeHandle());
        pollfd fds[2] = {{listen_.get(), POLLIN, 0}, {stopFd, POLLIN, 0}};
        // Stop wins when both are ready; a poll error is also reported as Stopped.
        if (pollRetrying(fds, 2, -1) < 0 || fds[1].revents) {
            outcome.kind = AcceptOutcome::Stopped;
            return outcome;
        }
        // The client may have gone between poll and accept; that is reported as Refused with the
        // errno.
        UniqueFd client(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!client.valid()) {
            outcome.kind = AcceptOutcome::Refused;
            outcome.detail = "accept: ошибка " + std::to_string(errno);
            return outcome;
        }
        ucred peer{};
        socklen_t peerSize = sizeof peer;
        // SO_PEERCRED gives the credentials of the connecting process; a client failing the check
        // gets 'D' before its socket is closed, so knock() reports Refused rather than Busy.
        if (::getsockopt(client.get(), SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 || !allowed(peer.uid)) {
            sendByte(client.get(), kDenied);
            outcome.kind = AcceptOutcome::Refused;
            outcome.detail = "IPC: отказано в доступе (uid " + std::to_string(peer.uid) + ", pid " +
                             std::to_string(peer.pid) + ")";
            outcome.refusedClient = "uid " + std::to_string(peer.uid);
            return outcome;
        }
        sendByte(client.get(), kAccepted);
        outcome.kind = AcceptOutcome::Connected;
        // The socket is already nonblocking from accept4, as the connection needs; it watches the
        // stop signal and the listening socket so further knocks are turned away.
        outcome.client = std::make_unique<UnixSocketConnection>(std::move(client), stopFd, listen_.get());
        return outcome;
    }

private:
    // Root is always admitted; any other uid only when an allowUser callback is set and returns
    // true.
    bool allowed(uid_t uid) const { return uid == 0 || (access_.allowUser && access_.allowUser(uint32_t(uid))); }

    // On any failure, error holds the text for the log and listen_ stays invalid; listen_ takes
    // the socket only after bind and listen have succeeded.
    bool open(std::string& error) {
        sockaddr_un address;
        if (!fillAddress(path_, address)) {
            error = "socket(" + path_ + "): слишком длинный путь";
            return false;
        }
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd.valid()) {
            error = "socket(" + path_ + "): ошибка " + std::to_string(errno);
            return false;
        }
        // A socket left behind by a worker that died is replaced; any other
        // kind of file at that path is left alone and reported.
        struct stat existing {};
        if (::lstat(path_.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode)) {
            ::unlink(path_.c_str());
        }
        if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            error = "bind(" + path_ + "): ошибка " + std::to_string(errno);
            return false;
        }
        // Everyone may knock; the peer-credential check decides who gets in.
        ::chmod(path_.c_str(), 0666);
        // If listen fails, the file bind just created is removed, so the next open starts again
        // from a missing path.
        if (::listen(fd.get(), 4) != 0) {
            error = "listen(" + path_ + "): ошибка " + std::to_string(errno);
            ::unlink(path_.c_str());
            return false;
        }
        listen_ = std::move(fd);
        return true;
    }

    std::string path_;
    PipeAccess access_;
    const StopSignal& stop_;
    UniqueFd listen_;
    std::string openError_;
};

// The outcome of one connection attempt; connectPipe maps each onto ConnectOutcome, and only Busy
// is retried.
enum class Knock { Accepted, Busy, Refused, NotFound, Failed };

// The server must be root's (the service) or our own user's (a worker run by
// hand): a socket that another user managed to put at the path would
// otherwise receive our input and feed us its pictures.
bool trustedServer(int fd) {
    // A failed getsockopt counts as untrusted.
    ucred server{};
    socklen_t size = sizeof server;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &server, &size) == 0 &&
           (server.uid == 0 || server.uid == ::geteuid());
}

// One attempt: connects on a blocking socket and waits up to answerWaitMs for the server's
// one-byte answer; only an 'A' from a trusted server moves the socket into out.
Knock knock(const sockaddr_un& address, int answerWaitMs, UniqueFd& out) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        return Knock::Failed;
    }
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // No socket file, nobody listening on it, or a path component that is not a directory all
        // mean there is no server.
        if (errno == ENOENT || errno == ECONNREFUSED || errno == ENOTDIR) {
            return Knock::NotFound;
        }
        // EAGAIN from connect is counted as busy and retried by the caller; every other errno is
        // Failed.
        return errno == EAGAIN ? Knock::Busy : Knock::Failed;
    }
    pollfd pfd{fd.get(), POLLIN, 0};
    // No answer in time, or a poll error, counts as busy: the server has not answered yet, and the
    // caller may try again.
    if (pollRetrying(&pfd, 1, answerWaitMs) <= 0) {
        return Knock::Busy;
    }
    char answer = 0;
    // End of stream without an answer, or a read error, is Refused.
    if (::recv(fd.get(), &answer, 1, 0) != 1) {
        return Knock::Refused;
    }
    if (answer == kBusy) {
        return Knock::Busy;
    }
    // Any byte other than 'A' or 'B' ('D' included) is Refused, as is an 'A' from a server owned
    // by another user.
    if (answer != kAccepted || !trustedServer(fd.get())) {
        return Knock::Refused;
    }
    out = std::move(fd);
    return Knock::Accepted;
}

}  // namespace

std::unique_ptr<PipeListener> createPipeListener(const std::string& name, PipeAccess access, const StopSignal& stop) {
    return std::make_unique<UnixSocketListener>(name, std::move(access), stop);
}

// Knocks again while the answer is Busy, 50 ms apart, until busyWaitMs from entry have passed;
// each knock waits for its answer no longer than the time left, but at least 1 ms. E.g. busyWaitMs
// 200 and busy every time: knocks go on for about 200 ms, then Busy is returned.
ConnectOutcome connectPipe(const std::string& name, int busyWaitMs) {
    ConnectOutcome outcome;
    sockaddr_un address;
    // A name that cannot be a socket path is reported as NotFound.
    if (!fillAddress(name, address)) {
        outcome.kind = ConnectOutcome::NotFound;
        return outcome;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(busyWaitMs);
    UniqueFd fd;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const Knock result = knock(address, int(std::max<long long>(left, 1)), fd);
        if (result == Knock::Accepted) {
            break;
        }
        // Any result but Busy ends the loop at once; Busy ends it only once the deadline has
        // passed.
        if (result != Knock::Busy || Clock::now() >= deadline) {
            outcome.kind = result == Knock::Busy       ? ConnectOutcome::Busy
                           : result == Knock::NotFound ? ConnectOutcome::NotFound
                           : result == Knock::Refused  ? ConnectOutcome::Refused
                                                       : ConnectOutcome::Failed;
            return outcome;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The knock socket was blocking while it waited for the answer; the connection needs it
    // nonblocking, like the server's end.
    if (::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK) != 0) {
        outcome.kind = ConnectOutcome::Failed;
        return outcome;
    }
    outcome.kind = ConnectOutcome::Connected;
    // No stop signal or listening socket on the client side: only cancel() or the server ends its
    // waits.
    outcome.connection = std::make_unique<UnixSocketConnection>(std::move(fd), -1, -1);
    return outcome;
}

// A non-empty environment value wins; an unset or empty one falls back to the fixed path.
std::string defaultPipeName() {
    // Overridable so that a console-mode worker run by hand can live outside /run.
    if (const char* path = std::getenv("CORVANE_PIPE_PATH"); path && *path) {
        return path;
    }
    return "/run/qx-host-svc.sock";
}

}  // namespace corvane::ipc
