/*
 * Runs the corvane-server binary as a child process for tests. The constructor creates a temporary
 * folder, has the binary write TLS files into it with local-deploy, and then starts the server.
 * start() learns the bound port from the server's stdout and appends its stderr to server.log.
 * stop() sends SIGTERM and falls back to SIGKILL after 10 seconds. The folder, with its tls, data
 * and log, lives until the destructor removes it, so restart() keeps the data.
 */
#include "test_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace corvane::test {

namespace {

namespace fs = std::filesystem;

// posix_spawn does no PATH search, so args[0] must be a path. A negative fd leaves that stream
// inherited from the test process, and a failed spawn throws.
int spawn(const std::vector<std::string>& args, int stdoutFd, int stderrFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    }
    if (stderrFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);
    }
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        throw std::runtime_error("cannot start " + args[0]);
    }
    return pid;
}

// Reads stdout until the "listening on port N" line; 0 on timeout or exit.
uint16_t waitForPort(int fd, std::chrono::seconds timeout) {
    // Polls every 200 ms; an idle poll simply loops. A match counts only once its newline has
    // arrived, so a number split across reads is not cut short, e.g. "listening on port 8443\n"
    // gives 8443. A read of 0 means the server closed stdout.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string text;
    const std::string marker = "listening on port ";
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) {
            continue;
        }
        char buffer[256];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return 0;
        }
        text.append(buffer, static_cast<size_t>(n));
        const auto at = text.find(marker);
        if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
            return static_cast<uint16_t>(std::stoi(text.substr(at + marker.size())));
        }
    }
    return 0;
}

}  // namespace

std::string TestServer::helpText() const {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // The parent closes its copy of the write end so the read loop sees end-of-file when the child
    // exits; otherwise the read would block forever.
    const int pid = spawn({binary_, "--help"}, out[1], -1);
    close(out[1]);
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    waitpid(pid, nullptr, 0);
    return text;
}

std::string TestServer::binaryPath() { return CORVANE_SERVER_BINARY; }

TestServer::TestServer(std::vector<std::string> extraArgs) : TestServer(std::move(extraArgs), binaryPath()) {}

TestServer::TestServer(std::vector<std::string> extraArgs, std::string binary)
    : extraArgs_(std::move(extraArgs)), binary_(std::move(binary)) {
    std::string pattern = (fs::temp_directory_path() / "corvane-server-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    folder_ = pattern;
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // local-deploy writes the CA and server files into folder_/tls; its stdout is discarded, and
    // any failure or nonzero exit throws.
    const int pid = spawn({binary_, "local-deploy", folder_ + "/tls"}, quiet, -1);
    close(quiet);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("corvane-server local-deploy failed");
    }
    start();
}

TestServer::~TestServer() {
    stop();
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

void TestServer::start() {
    // On restart, port_ still holds the port reported last time, so the server comes back on the
    // same address. The port actually bound is read back from stdout below.
    std::vector<std::string> args = {binary_,
                                     "--listen",
                                     "127.0.0.1:" + std::to_string(port_),
                                     "--tls-cert",
                                     folder_ + "/tls/server.pem",
                                     "--tls-key",
                                     folder_ + "/tls/server-key.pem",
                                     "--data-dir",
                                     dataDir()};
    bool autoVerify = true;
    // --no-auto-verify is consumed here and not passed on; every other argument passes through in
    // order.
    for (const auto& a : extraArgs_) {
        if (a == "--no-auto-verify") {
            autoVerify = false;
        } else {
            args.push_back(a);
        }
    }
    if (autoVerify) {
        args.push_back("--auto-verify");
    }
    // Every client of a test comes from 127.0.0.1, so the per-address limits
    // are raised unless a test sets them (as far as the build knows them: an
    // older one, a benchmark's "before", may know none).
    const std::string known = helpText();
    // An option is raised to 1000000 only if the help text lists it followed by a space and the
    // test did not pass it already.
    for (const char* option : {"--id-limit", "--ws-ip-limit", "--turn-limit", "--presence-ip-limit"}) {
        if (known.find(std::string(option) + ' ') != std::string::npos &&
            std::find(extraArgs_.begin(), extraArgs_.end(), option) == extraArgs_.end()) {
            args.insert(args.end(), {option, "1000000"});
        }
    }
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // Opened for appending, so the log keeps every run across restarts.
    const int err = ::open((folder_ + "/server.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    pid_ = spawn(args, out[1], err);
    close(out[1]);
    close(err);
    // A port of 0 means the server printed no marker within 30 seconds or closed stdout; the
    // server is then stopped and its log is put into the error.
    const uint16_t port = waitForPort(out[0], std::chrono::seconds(30));
    close(out[0]);
    if (port == 0) {
        stop();
        throw std::runtime_error("corvane-server did not start; its log:\n" + log());
    }
    port_ = port;
}

// Returns true only for an exit with code 0. It returns false when no server is running, on a
// nonzero code, or when SIGKILL was needed.
bool TestServer::stop() {
    if (pid_ <= 0) {
        return false;
    }
    kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void TestServer::restart() {
    stop();
    start();
}

std::string TestServer::baseUrl() const { return "https://" + host() + ":" + std::to_string(port_); }
std::string TestServer::wsUrl() const { return "wss://" + host() + ":" + std::to_string(port_) + "/ws"; }
std::string TestServer::caFile() const { return folder_ + "/tls/ca.pem"; }
std::string TestServer::dataDir() const { return folder_ + "/data"; }

// Returns the whole log, or "" when the file does not exist.
std::string TestServer::log() const {
    std::ifstream in(folder_ + "/server.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace corvane::test
