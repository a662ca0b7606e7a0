#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::test {

// A real corvane-server process on a free loopback port, with a fresh data
// folder and TLS material from its own "local-deploy" subcommand, all in a
// private temporary folder that is removed at the end. Construction starts
// it and waits until it listens; failures throw std::runtime_error.
class TestServer {
public:
    // `extraArgs` are appended to the command line (e.g. "--token-ttl", "2").
    // "--auto-verify" is on unless `extraArgs` holds "--no-auto-verify"; the
    // per-address limits (all clients share 127.0.0.1) are high unless given.
    explicit TestServer(std::vector<std::string> extraArgs = {});
    // The same with another build of the server (a benchmark's "before").
    TestServer(std::vector<std::string> extraArgs, std::string binary);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // SIGTERM, then waits for the exit (SIGKILL after 10 s). True when it
    // exited by itself with status 0.
    bool stop();
    // Stops (if running) and starts again on the same port with the same data.
    void restart();
    bool running() const { return pid_ > 0; }
    int pid() const { return pid_; }

    uint16_t port() const { return port_; }
    std::string host() const { return "127.0.0.1"; }
    std::string baseUrl() const;  // "https://127.0.0.1:<port>"
    std::string wsUrl() const;    // "wss://127.0.0.1:<port>/ws"
    // The private CA that signed the server's certificate: trust it, never
    // disable verification.
    std::string caFile() const;
    std::string dataDir() const;
    std::string folder() const { return folder_; }
    // Everything the server wrote to stderr so far (its log).
    std::string log() const;

    static std::string binaryPath();

private:
    void start();
    // What the build prints for --help: which options it knows.
    std::string helpText() const;

    std::vector<std::string> extraArgs_;
    std::string binary_;
    std::string folder_;
    uint16_t port_ = 0;
    int pid_ = -1;
};

}  // namespace corvane::test
