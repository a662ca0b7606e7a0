/*
 * Starts private PostgreSQL and Redis servers as child processes for tests, each on a free
 * loopback port, and stops them on destruction. Children are spawned with their output redirected
 * to a log file. A server counts as up once its port accepts a TCP connection, and the wait stops
 * early if the child exits first. A failed start is recorded as a reason string rather than
 * thrown, and available() checks the stored pid. Stopping sends a signal and falls back to SIGKILL
 * after 15 seconds.
 */
#include "services.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

extern char** environ;

namespace corvane::test {

namespace {

namespace fs = std::filesystem;

// The child opens logFile as stdout, and dup2 makes stderr the same file. posix_spawnp searches
// PATH, so args[0] may be a bare name such as "redis-server". The function returns -1 when
// posix_spawnp reports failure.
int spawnQuiet(const std::vector<std::string>& args, const std::string& logFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Blocks until the child ends and returns its exit code, or -1 when it could not start or was
// ended by a signal.
int runToEnd(const std::vector<std::string>& args, const std::string& logFile) {
    const int pid = spawnQuiet(args, logFile);
    if (pid < 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Makes a single connect attempt to loopback, and succeeds only if something is listening on the
// port.
bool portAccepts(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

// Polls every 50 ms. A non-blocking waitpid that reaps the child ends the wait early, so a server
// that crashed at startup fails fast instead of after the full timeout.
bool waitForPort(uint16_t port, int pid, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (portAccepts(port)) {
            return true;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The guard matters because kill with pid 0 or -1 would signal a whole process group or every
// permitted process.
void stopProcess(int pid, int signal) {
    if (pid <= 0) {
        return;
    }
    kill(pid, signal);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // waitpid returns 0 while the child is still running; any other result ends the loop.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// mkdtemp fills in the XXXXXX in place and creates the folder; on failure the function returns "".
std::string makeTempFolder(const char* prefix) {
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

std::string findPostgresBin() {
    std::error_code ec;
    std::string best;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        const auto bin = entry.path() / "bin";
        if (fs::exists(bin / "initdb") && fs::exists(bin / "postgres") && bin.string() > best) {
            best = bin.string();
        }
    }
    return best;
}

}  // namespace

// Binding to port 0 makes the kernel choose a free port. The socket is closed afterwards, so
// another process could take that port before it is used.
uint16_t freeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t length = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    close(fd);
    return ntohs(addr.sin_port);
}

// Each step that fails sets reason_ and returns with pid_ still at -1, so available() reports
// false.
PostgresCluster::PostgresCluster() {
    bin_ = findPostgresBin();
    if (bin_.empty()) {
        reason_ = "PostgreSQL server binaries not found under /usr/lib/postgresql/*/bin (package postgresql)";
        return;
    }
    folder_ = makeTempFolder("corvane-pg-");
    const std::string data = folder_ + "/data";
    // PostgreSQL refuses to run as root: run it as the postgres system user.
    std::vector<std::string> asUser;
    if (geteuid() == 0) {
        const passwd* pw = getpwnam("postgres");
        if (!pw) {
            reason_ = "running as root and there is no postgres system user";
            return;
        }
        if (chown(folder_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
            reason_ = "cannot hand the cluster folder to the postgres user";
            return;
        }
        asUser = {"runuser", "-u", "postgres", "--"};
    }
    // Prepends the runuser prefix when running as root and leaves the command unchanged otherwise.
    auto as = [&](std::vector<std::string> args) {
        args.insert(args.begin(), asUser.begin(), asUser.end());
        return args;
    };
    // The cluster gets superuser "corvane" with trust authentication, so the urls need no
    // password.
    if (runToEnd(as({bin_ + "/initdb", "-D", data, "-U", "corvane", "-A", "trust", "--no-sync", "-E", "UTF8"}),
                 "/dev/null") != 0) {
        reason_ = "initdb failed";
        return;
    }
    port_ = freeLoopbackPort();
    // -k puts the Unix socket in the private folder, -F turns off fsync, and -h limits TCP to
    // loopback.
    pid_ = spawnQuiet(as({bin_ + "/postgres", "-D", data, "-p", std::to_string(port_), "-h", "127.0.0.1", "-k",
                          folder_, "-F", "-c", "max_connections=60"}),
                      "/dev/null");
    if (pid_ < 0 || !waitForPort(port_, pid_, std::chrono::seconds(60))) {
        stopProcess(pid_, SIGINT);
        pid_ = -1;
        reason_ = "postgres did not start";
        return;
    }
    // Accepting TCP is not yet accepting queries; createDatabase retries.
}

PostgresCluster::~PostgresCluster() {
    // runuser forwards the signal to postgres; SIGINT is its fast shutdown.
    stopProcess(pid_, SIGINT);
    if (!folder_.empty()) {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
}

// Retries createdb up to 100 times, 100 ms apart, about 10 seconds in all. The url is returned
// even if every attempt failed, so the failure then shows up when the database is opened.
std::string PostgresCluster::createDatabase(const std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (runToEnd({bin_ + "/createdb", "-h", "127.0.0.1", "-p", std::to_string(port_), "-U", "corvane", name},
                     "/dev/null") == 0) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "postgresql://corvane@127.0.0.1:" + std::to_string(port_) + "/" + name;
}

// --save "" and --appendonly no turn off persistence. With TLS, --port 0 closes the plain port so
// port_ serves TLS only, and clients need no certificate of their own.
RedisServer::RedisServer(std::string password, std::optional<RedisTls> tls)
    : password_(std::move(password)), tls_(tls.has_value()) {
    port_ = freeLoopbackPort();
    std::vector<std::string> args{"redis-server", "--bind", "127.0.0.1", "--save", "", "--appendonly", "no",
                                  "--daemonize", "no"};
    if (tls) {
        args.insert(args.end(), {"--port", "0", "--tls-port", std::to_string(port_), "--tls-cert-file", tls->certFile,
                                 "--tls-key-file", tls->keyFile, "--tls-ca-cert-file", tls->caFile,
                                 "--tls-auth-clients", "no"});
    } else {
        args.insert(args.end(), {"--port", std::to_string(port_)});
    }
    if (!password_.empty()) {
        args.insert(args.end(), {"--requirepass", password_});
    }
    pid_ = spawnQuiet(args, "/dev/null");
    // Only a failed spawn lands here, so the reason assumes the binary was missing.
    if (pid_ < 0) {
        reason_ = "redis-server not found (package redis-server)";
        return;
    }
    if (!waitForPort(port_, pid_, std::chrono::seconds(30))) {
        stopProcess(pid_, SIGTERM);
        pid_ = -1;
        reason_ = "redis-server did not start";
    }
}

RedisServer::~RedisServer() { stopProcess(pid_, SIGTERM); }

std::string RedisServer::url() const {
    return std::string(tls_ ? "rediss://" : "redis://") + (password_.empty() ? "" : ":" + password_ + "@") +
           (tls_ ? "localhost:" : "127.0.0.1:") + std::to_string(port_);
}

}  // namespace corvane::test
