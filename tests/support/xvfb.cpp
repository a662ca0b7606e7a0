/*
 * Starts a private Xvfb child process, learns its display number through a pipe, and stops it with
 * SIGTERM from stop() or the destructor. The constructor forks; the child sends stdout and stderr
 * to /dev/null and execs Xvfb with -displayfd set to the pipe's write end, while the parent reads
 * digits up to the newline and gives up after 10 s of silence. Any failure leaves pid_ negative or
 * display_ empty, and running() reports false.
 */
#include "xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace corvane::test {

Xvfb::Xvfb(int width, int height) {
    int fds[2];
    if (pipe(fds) != 0) {
        return;
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::string fd = std::to_string(fds[1]);
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
        std::vector<const char*> argv = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0",
                                         screen.c_str(), "-nolisten", "tcp", "+extension", "XTEST",
                                         "-noreset", nullptr};
        execvp(argv[0], const_cast<char* const*>(argv.data()));
        // 127 is the usual exit code for a command that cannot run; the parent then reads
        // end-of-file, so display_ stays empty while pid_ is positive.
        _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        return;
    }
    // Xvfb writes the display number followed by a newline once it accepts clients.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 10000) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n') {
            break;
        }
        number.push_back(c);
    }
    close(fds[0]);
    if (!number.empty()) {
        display_ = ":" + number;
    }
}

Xvfb::~Xvfb() { stop(); }

void Xvfb::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
}

}  // namespace corvane::test
