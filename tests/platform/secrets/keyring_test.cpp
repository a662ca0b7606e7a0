// The keyring method against a real Secret Service: a private session bus
// and gnome-keyring-daemon with an unlocked login keyring in a private home.
// The protector runs in a forked child so that its bus connection never
// outlives the bus.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/secrets/secret_protector.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Walks PATH segment by segment. Using start <= size also tries the final segment; an unset PATH
// is treated as one empty directory.
bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        // Checks for an executable file, not just any file with that name.
        if (access((dirs.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// A started program, stopped and reaped when the object goes.
class Child {
public:
    Child() = default;
    explicit Child(pid_t pid) : pid_(pid) {}
    // Destruction stops the process, so no daemon outlives its fixture.
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // The source is left at -1, so only one object ever signals and reaps the process.
    Child& operator=(Child&& other) noexcept {
        stop();
        pid_ = std::exchange(other.pid_, -1);
        return *this;
    }
    // SIGTERM followed by a blocking waitpid means the process is gone and reaped before stop
    // returns.
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Runs argv with extra environment; stdinFd/stdoutFd replace the standard streams (-1: /dev/null).
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int stdinFd,
            int stdoutFd, const std::vector<int>& keepOpen = {}) {
    // The parent gets the child's pid back (or -1 if fork fails); everything below runs only in
    // the child.
    const pid_t pid = fork();
    if (pid != 0) {
        return pid;
    }
    // Daemons go with the test even when it is killed.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // /dev/null serves as the default for stdin and stdout and always replaces stderr, so daemon
    // output stays out of the test log.
    const int devnull = open("/dev/null", O_RDWR);
    dup2(stdinFd >= 0 ? stdinFd : devnull, STDIN_FILENO);
    dup2(stdoutFd >= 0 ? stdoutFd : devnull, STDOUT_FILENO);
    dup2(devnull, STDERR_FILENO);
    // Descriptors inherited from the test are closed so pipe ends are not held open by the wrong
    // process. Those in keepOpen survive, such as the descriptor the daemon writes its bus address
    // to.
    for (int fd = 3; fd < 1024; ++fd) {
        if (std::find(keepOpen.begin(), keepOpen.end(), fd) == keepOpen.end()) {
            close(fd);
        }
    }
    for (const std::string& entry : env) {
        // putenv keeps pointers into env; they stay valid because the strings live until exec
        // replaces the process.
        putenv(const_cast<char*>(entry.c_str()));
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // If exec fails, the child exits at once so it never carries on into the test code.
    _exit(127);
}

// Reads one byte at a time up to a newline, without it. A timeout, EOF or read error ends the line
// early, so an empty result can mean a failure as well as a blank line.
std::string readLine(int fd, int timeoutMs) {
    std::string line;
    pollfd p{fd, POLLIN, 0};
    char c;
    while (poll(&p, 1, timeoutMs) > 0 && read(fd, &c, 1) == 1 && c != '\n') {
        line.push_back(c);
    }
    return line;
}

class KeyringTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!onPath("dbus-daemon") || !onPath("gnome-keyring-daemon") || !onPath("dbus-send")) {
            GTEST_SKIP() << "needs dbus-daemon, dbus-send and gnome-keyring-daemon";
        }
        char pattern[] = "/tmp/corvane-keyring-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "home/share");
        fs::create_directories(root_ / "run");
        chmod((root_ / "run").c_str(), 0700);

        int address[2];
        ASSERT_EQ(pipe(address), 0);
        // dbus-daemon prints its address, followed by a newline, on the descriptor it is given.
        // That descriptor is passed in keepOpen so the child does not close it.
        bus_ = Child(spawn({"dbus-daemon", "--session", "--nofork",
                            "--print-address=" + std::to_string(address[1])},
                           {}, -1, -1, {address[1]}));
        // The parent closes its write end so readLine sees EOF, rather than waiting for the
        // timeout, if the daemon exits before printing.
        close(address[1]);
        busAddress_ = readLine(address[0], 10000);
        close(address[0]);
        ASSERT_FALSE(busAddress_.empty()) << "dbus-daemon gave no address";

        // HOME and the XDG folders point into the temporary root, so the keyring files and runtime
        // sockets stay private to this test.
        env_ = {"DBUS_SESSION_BUS_ADDRESS=" + busAddress_, "HOME=" + (root_ / "home").string(),
                "XDG_DATA_HOME=" + (root_ / "home/share").string(),
                "XDG_RUNTIME_DIR=" + (root_ / "run").string()};
        int password[2];
        ASSERT_EQ(pipe(password), 0);
        keyring_ = Child(
            spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                  env_, password[0], -1));
        close(password[0]);
        // The daemon reads the unlock password on its standard input. Closing the pipe afterwards
        // marks the end of the password.
        ASSERT_EQ(write(password[1], "test-password", 13), 13);
        close(password[1]);
        // Keyring operations would fail if run before the daemon owns the secrets name on the bus.
        ASSERT_TRUE(waitForSecretService()) << "gnome-keyring-daemon did not take the bus name";
    }

    void TearDown() override {
        // The keyring daemon is stopped before the bus it is connected to.
        keyring_.stop();
        bus_.stop();
        if (!root_.empty()) {
            fs::remove_all(root_);
        }
    }

    bool waitForSecretService() {
        // Up to 100 attempts with 100 ms between them. Each dbus-send is reaped when query goes
        // out of scope at the end of the iteration.
        for (int attempt = 0; attempt < 100; ++attempt) {
            int out[2];
            if (pipe(out) != 0) {
                return false;
            }
            Child query(
                spawn({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                       "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                       "string:org.freedesktop.secrets"},
                      env_, -1, out[1]));
            close(out[1]);
            std::string reply;
            // Reply lines are joined until an empty line, EOF or a 5 s silence.
            for (std::string line; !(line = readLine(out[0], 5000)).empty();) {
                reply += line;
            }
            close(out[0]);
            if (reply.find("boolean true") != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // Runs `scenario` in a forked child on the private bus; its exit code.
    int inChild(int (*scenario)(const std::string& dataA, const std::string& dataB)) {
        const std::string a = (root_ / "a").string();
        const std::string b = (root_ / "b").string();
        fs::create_directories(a);
        fs::create_directories(b);
        const pid_t pid = fork();
        // The child puts the private bus and home into its own environment. The parent's
        // environment is unchanged, so the protector's bus connection exists only in the child.
        if (pid == 0) {
            for (const std::string& entry : env_) {
                putenv(const_cast<char*>(entry.c_str()));
            }
            _exit(scenario(a, b));
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A child killed by a signal reports 100 + the signal number, e.g. 106 for SIGABRT, which
        // keeps it apart from the scenario's codes 0 to 5.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
    }

    fs::path root_;
    std::string busAddress_;
    std::vector<std::string> env_;
    Child bus_;
    Child keyring_;
};

TEST_F(KeyringTest, KeepsTheKeyInTheSecretServiceOnePerDataFolder) {
    // The lambda captures nothing, so it converts to the function pointer inChild takes.
    const int result = inChild([](const std::string& a, const std::string& b) {
        auto protector = makeSecretProtector(a);
        if (protector->method() != "keyring") {
            return 1;
        }
        // The sealed text must not contain the plaintext.
        const auto sealed = protector->protect("hunter2");
        if (!sealed || sealed->find("hunter2") != std::string::npos) {
            return 2;
        }
        if (fs::exists(fs::path(a) / "secret.key")) {
            return 3;  // no key file while the keyring answers
        }
        if (makeSecretProtectorFor("keyring", a)->unprotect(*sealed) != "hunter2") {
            return 4;
        }
        if (makeSecretProtectorFor("keyring", b)->unprotect(*sealed)) {
            return 5;  // another installation has its own key
        }
        return 0;
    });
    EXPECT_EQ(result, 0) << "1: not the keyring, 2: not sealed, 3: key file written, "
                            "4: not opened again, 5: opened by another folder";
}

}  // namespace
}  // namespace corvane
