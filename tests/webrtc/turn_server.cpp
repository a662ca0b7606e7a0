#include "turn_server.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace corvane::rtc::test {

namespace {

// A port the kernel considers free on 127.0.0.1 right now, for `type`.
int freeLoopbackPort(int type) {
    // With sin_port left at zero, bind lets the kernel pick the port, and getsockname reads it
    // back. The result is 0 if socket, bind or getsockname fails. The socket is closed before
    // returning, so the port is free again for turnserver to bind.
    const int fd = socket(AF_INET, type, 0);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    close(fd);
    return port;
}

// True once something answers on the UDP port (coturn replies to a STUN
// binding request).
bool answersStun(int port) {
    // If socket fails, fd is -1, every later call fails, recv returns -1 and the answer is false.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(quint16(port));
    // Binding request: type 0x0001, length 0, magic cookie, transaction id.
    const unsigned char request[20] = {0, 1, 0, 0, 0x21, 0x12, 0xA4, 0x42, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // A 200 ms receive timeout keeps each probe short, while qWaitFor in the constructor repeats
    // probes until its own 10 s limit.
    timeval timeout{0, 200000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sendto(fd, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    unsigned char reply[512];
    const ssize_t got = recv(fd, reply, sizeof reply, 0);
    close(fd);
    // Any datagram of at least the 20-byte STUN header counts as an answer; its content is not
    // checked.
    return got >= 20;
}

}  // namespace

bool TurnServer::installed() {
    // Looks "turnserver" up on PATH, without starting it.
    return !QStandardPaths::findExecutable(QStringLiteral("turnserver")).isEmpty();
}

TurnServer::TurnServer() {
    if (!installed()) {
        return;
    }
    const int port = freeLoopbackPort(SOCK_DGRAM);
    // Gives each test process its own 100-port relay range. For example, pid 12345 gives 12345 %
    // 200 = 145, so the range is 54500 to 54599; all ranges lie between 40000 and 59999.
    const int minRelay = 40000 + (getpid() % 200) * 100;
    if (port == 0) {
        return;
    }
    const std::string listening = std::to_string(port);
    const std::string user = username().toStdString() + ":" + credential().toStdString();
    const std::string minPort = std::to_string(minRelay);
    const std::string maxPort = std::to_string(minRelay + 99);
    pid_ = fork();
    // In the child, the strings built above are still valid because fork copied the parent's
    // memory. Output is sent to /dev/null, and exit code 127 reports a failed exec.
    if (pid_ == 0) {
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
        std::vector<const char*> argv = {"turnserver",   "-n",          "--listening-ip", "127.0.0.1",
                                         "--relay-ip",   "127.0.0.1",   "--listening-port", listening.c_str(),
                                         "--min-port",   minPort.c_str(), "--max-port",   maxPort.c_str(),
                                         "--lt-cred-mech", "--user",    user.c_str(),     "--realm",
                                         "corvane.test", "--no-tls",    "--no-dtls",      "--no-cli",
                                         "--allow-loopback-peers", "--no-tcp-relay", "--log-file", "stdout",
                                         "--pidfile",    "/dev/null",   "--no-software-attribute", nullptr};
        execvp(argv[0], const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    if (pid_ < 0) {
        return;
    }
    // If no reply comes within 10 s, port_ stays 0 and running() is false, but pid_ is set, so the
    // destructor still stops the child.
    if (QTest::qWaitFor([&] { return answersStun(port); }, 10000)) {
        port_ = port;
    }
}

TurnServer::~TurnServer() {
    if (pid_ > 0) {
        // waitpid blocks until the child has exited, so no zombie is left and the port is released
        // before the next test.
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

}  // namespace corvane::rtc::test
