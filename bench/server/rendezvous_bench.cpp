// Rendezvous benchmark: corvane-server beside a minimal Node `ws` relay (the
// anchor) and a two-node cluster with Redis, all measured by the same
// open-loop load generator in one run, on loopback.
//
//   bench_server_rendezvous [--idle N] [--pairs P] [--seconds S]
//                           [--before PATH] [--no-anchor] [--no-cluster]
//                           [--rate R] [--threads T]
//
// For each server:
// 1. N registered idle WebSockets (TLS): server RSS growth per connection,
//    and the 100,000 figure extrapolated from it. They stay connected and,
//    like every client of the generator, ping the server every 10 s as the
//    application does.
// 2. P sender/receiver pairs relay signals open-loop at rising rates while
//    one client in ten asks "presence" for 1,000 IDs every 6 s; the
//    sustained rate is the highest step (x1.5 from 2,500/s, then two
//    halvings towards the first step missed) at which 99.9 % arrive within
//    the step and its grace and p99 stays under 100 ms (a server that falls
//    behind builds a backlog of seconds within a step).
// 3. Half the sustained rate for S seconds: latency p50/p99.
// 4. The same with one more pair whose receiver stops reading: p99 of the
//    others, and the server's RSS growth for the stalled queue.
// --before PATH adds a row for another corvane-server build (the same
// measurements), so a change is measured side by side with what it changes.
// --rate R skips the search of step 2 and measures at half of R (for
// profiling one load; the sustained column then shows R as given).
// --threads T starts every corvane-server with T network threads instead of
// its default.
// Both this process and each server need one descriptor per connection: the
// descriptor limit caps N (the figure says how many were really held).
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "load_generator.h"
#include "services.h"
#include "test_server.h"

namespace {

using namespace corvane::bench;
using corvane::test::TestServer;
namespace fs = std::filesystem;

struct Options {
    size_t idle = 20000;
    size_t pairs = 100;
    int seconds = 10;
    std::string before;
    bool anchor = true;
    bool cluster = true;
    double rate = 0;  // given instead of searched
    std::string threads;  // the servers' --threads; empty: their default
};

long residentKiB(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

// The share of the last 10 s in which something waited for a CPU
// (/proc/pressure/cpu): latency here is mostly that wait when it is high.
std::string cpuPressure() {
    std::ifstream pressure("/proc/pressure/cpu");
    std::string line;
    std::getline(pressure, line);
    const auto at = line.find("avg10=");
    return at == std::string::npos ? "unknown" : line.substr(at + 6, line.find(' ', at) - at - 6) + " %";
}

// The CPU time of the whole machine so far (/proc/stat), in ticks: all of it,
// and the part the host gave to others while this VM wanted to run.
struct CpuTicks {
    unsigned long long total = 0;
    unsigned long long steal = 0;
};

CpuTicks cpuTicks() {
    std::ifstream stat("/proc/stat");
    std::string cpu;
    stat >> cpu;
    CpuTicks ticks;
    // user nice system idle iowait irq softirq steal (guest time is already in user)
    for (int field = 0; field < 8; ++field) {
        unsigned long long value = 0;
        stat >> value;
        ticks.total += value;
        if (field == 7) {
            ticks.steal = value;
        }
    }
    return ticks;
}

// The share of CPU time stolen by the host between two readings: latency
// here is mostly that theft when it is high, whatever the server does.
std::string stealShare(const CpuTicks& from, const CpuTicks& to) {
    const unsigned long long total = to.total - from.total;
    if (total == 0) {
        return "unknown";
    }
    char text[32];
    const double stolen = static_cast<double>(to.steal - from.steal);
    std::snprintf(text, sizeof text, "%.1f %%", 100.0 * stolen / static_cast<double>(total));
    return text;
}

// One row of the table.
struct Row {
    std::string name;
    size_t idleHeld = 0;
    double kibPerIdle = 0;
    double sustained = 0;
    RelayResult half;
    RelayResult stalled;
    long stalledKiB = 0;
    std::string halfPressure;  // CPU pressure and steal during the half-load phase
    std::string halfStolen;
};

// Whatever answers the rendezvous protocol: its port, CA and process.
struct Target {
    uint16_t port = 0;
    std::string caFile;
    int pid = -1;
};

// The Node anchor: anchor_relay.js with the `ws` package, installed with npm
// into the build tree on first use.
class Anchor {
public:
    explicit Anchor(const TestServer& tls) {
        const std::string prefix = CORVANE_ANCHOR_DIR;
        if (!fs::exists(prefix + "/node_modules/ws")) {
            const std::string install = "npm install --no-save --no-audit --no-fund --loglevel=error --prefix '" +
                                        prefix + "' ws@8.23.0 >/dev/null 2>&1";
            if (std::system(install.c_str()) != 0) {
                reason_ = "npm could not install ws";
                return;
            }
        }
        int out[2];
        if (pipe(out) != 0) {
            reason_ = "pipe failed";
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            setenv("NODE_PATH", (prefix + "/node_modules").c_str(), 1);
            const std::string script = CORVANE_ANCHOR_SCRIPT;
            const std::string cert = tls.folder() + "/tls/server.pem";
            const std::string key = tls.folder() + "/tls/server-key.pem";
            execlp("node", "node", script.c_str(), cert.c_str(), key.c_str(), nullptr);
            _exit(127);
        }
        ::close(out[1]);
        std::string text;
        char buffer[256];
        ssize_t n = 0;
        while (text.find('\n') == std::string::npos && (n = read(out[0], buffer, sizeof buffer)) > 0) {
            text.append(buffer, static_cast<size_t>(n));
        }
        ::close(out[0]);
        const auto at = text.find("port ");
        if (at == std::string::npos) {
            reason_ = "node did not start the anchor";
            return;
        }
        port_ = static_cast<uint16_t>(std::stoi(text.substr(at + 5)));
    }
    ~Anchor() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    Anchor(const Anchor&) = delete;
    Anchor& operator=(const Anchor&) = delete;

    bool ok() const { return port_ != 0; }
    const std::string& reason() const { return reason_; }
    uint16_t port() const { return port_; }
    int pid() const { return pid_; }

private:
    int pid_ = -1;
    uint16_t port_ = 0;
    std::string reason_;
};

// Pairs on `from` sending to receivers on `to` (the same server, or the
// other node of a cluster), with every tenth client asking presence.
struct Relays {
    ClientGroup senders;
    ClientGroup receivers;
    RelayPlan plan;
};

Relays prepareRelays(LoadGenerator& load, const Target& from, const Target& to, size_t pairs, unsigned net,
                     const std::vector<std::string>& onlineIds) {
    Relays r;
    r.senders = load.connect(from.port, from.caFile, pairs, net);
    r.receivers = load.connect(to.port, to.caFile, pairs, net + 1);
    const size_t n = std::min(r.senders.clients.size(), r.receivers.clients.size());
    r.plan.senders.assign(r.senders.clients.begin(), r.senders.clients.begin() + static_cast<long>(n));
    r.plan.receivers.assign(r.receivers.clients.begin(), r.receivers.clients.begin() + static_cast<long>(n));
    for (size_t i = 0; i < n; i += 5) {
        r.plan.presenceAskers.push_back(r.plan.senders[i]);
    }
    // Half of the asked IDs online (as far as there are online ones), half not.
    for (size_t i = 0; i < 1000; ++i) {
        if (i % 2 == 0 && !onlineIds.empty()) {
            r.plan.presenceIds.push_back(onlineIds[(i / 2) % onlineIds.size()]);
        } else {
            r.plan.presenceIds.push_back(std::to_string(987000000 + i));
        }
    }
    return r;
}

// One step of the search: whether `rate` was kept up with.
bool keptUp(LoadGenerator& load, RelayPlan& plan, double rate) {
    plan.messagesPerSecond = rate;
    const RelayResult r = load.relay(plan);
    const bool kept = static_cast<double>(r.delivered) >= 0.999 * static_cast<double>(r.offered) &&
                      r.latency.percentileMs(0.99) < 100;
    std::printf("    offered %7.0f/s: delivered %7.0f/s, p50 %7.2f ms, p99 %7.2f ms%s\n", rate, r.deliveredPerSecond(),
                r.latency.percentileMs(0.5), r.latency.percentileMs(0.99), kept ? "" : "  <- not kept up");
    std::fflush(stdout);
    return kept;
}

double findSustained(LoadGenerator& load, RelayPlan plan) {
    plan.duration = std::chrono::milliseconds(3000);
    double sustained = 0;
    double failed = 0;
    for (double rate = 2500; rate <= 400000; rate *= 1.5) {
        if (!keptUp(load, plan, rate)) {
            failed = rate;
            break;
        }
        sustained = rate;
    }
    // Two halvings between the last rate kept and the first one not.
    for (int i = 0; sustained > 0 && failed > 0 && i < 2; ++i) {
        const double middle = (sustained + failed) / 2;
        (keptUp(load, plan, middle) ? sustained : failed) = middle;
    }
    return sustained;
}

// Steps 2 to 4 on a prepared set of relays.
void measureRelays(LoadGenerator& load, Relays& relays, const Target& receiverSide, const Options& o, Row& row) {
    row.sustained = o.rate > 0 ? o.rate : findSustained(load, relays.plan);
    RelayPlan half = relays.plan;
    half.messagesPerSecond = std::max(row.sustained, 2500.0) / 2;
    half.duration = std::chrono::seconds(o.seconds);
    const CpuTicks before = cpuTicks();
    row.half = load.relay(half);
    row.halfStolen = stealShare(before, cpuTicks());
    row.halfPressure = cpuPressure();
    std::printf("  at 50 %%: CPU pressure %s, CPU stolen by the host %s\n", row.halfPressure.c_str(),
                row.halfStolen.c_str());

    ClientGroup stalledPair = load.connect(receiverSide.port, receiverSide.caFile, 1, 250);
    if (!stalledPair.clients.empty()) {
        RelayPlan stalled = half;
        stalled.senders.push_back(relays.senders.clients.front());
        stalled.receivers.push_back(stalledPair.clients.front());
        stalled.stalledReceiver = stalledPair.clients.front();
        const long before = residentKiB(receiverSide.pid);
        row.stalled = load.relay(stalled);
        row.stalledKiB = residentKiB(receiverSide.pid) - before;
        load.close(stalledPair);
    }
}

Row measureServer(LoadGenerator& load, const std::string& name, const Target& target, const Options& o,
                  unsigned net) {
    std::printf("%s\n", name.c_str());
    Row row;
    row.name = name;
    const long before = residentKiB(target.pid);
    ClientGroup idle = load.connect(target.port, target.caFile, o.idle, net);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long after = residentKiB(target.pid);
    row.idleHeld = idle.clients.size();
    row.kibPerIdle = row.idleHeld ? static_cast<double>(after - before) / static_cast<double>(row.idleHeld) : 0;
    std::printf("  idle: %zu connections in %.1f s, RSS %ld -> %ld MiB\n", row.idleHeld, idle.connectSeconds,
                before / 1024, after / 1024);
    Relays relays = prepareRelays(load, target, target, o.pairs, net + 1, idle.ids);
    measureRelays(load, relays, target, o, row);
    load.close(relays.senders);
    load.close(relays.receivers);
    load.close(idle);
    return row;
}

void printRows(const std::vector<Row>& rows) {
    std::printf("\n%-34s %9s %11s %12s %9s %9s %10s %10s %10s\n", "server", "idle", "KiB/idle", "100k idle",
                "sustained", "p50@50%", "p99@50%", "presence", "stalled:");
    std::printf("%-34s %9s %11s %12s %9s %9s %10s %10s %10s\n", "", "held", "", "(extrap.)", "msg/s", "ms", "ms",
                "p99 ms", "p99 ms");
    for (const Row& r : rows) {
        char idle[32] = "-";
        char per[32] = "-";
        char extrapolated[32] = "-";
        if (r.idleHeld) {
            std::snprintf(idle, sizeof idle, "%zu", r.idleHeld);
            std::snprintf(per, sizeof per, "%.1f", r.kibPerIdle);
            std::snprintf(extrapolated, sizeof extrapolated, "%.0f MiB", r.kibPerIdle * 100000 / 1024);
        }
        std::printf("%-34s %9s %11s %12s %9.0f %9.2f %10.2f %10.2f %10.2f\n", r.name.c_str(), idle, per,
                    extrapolated, r.sustained, r.half.latency.percentileMs(0.5), r.half.latency.percentileMs(0.99),
                    r.half.presenceLatency.percentileMs(0.99), r.stalled.latency.percentileMs(0.99));
    }
    for (const Row& r : rows) {
        std::printf("%s: at 50 %% %.0f msg/s offered, %.0f delivered (CPU pressure %s, stolen %s); %llu presence queries, %.0f IDs online per "
                    "answer; with a stalled reader %.0f delivered to the others, server RSS %+ld KiB\n",
                    r.name.c_str(), r.half.seconds > 0 ? static_cast<double>(r.half.offered) / r.half.seconds : 0,
                    r.half.deliveredPerSecond(), r.halfPressure.c_str(), r.halfStolen.c_str(),
                    static_cast<unsigned long long>(r.half.presenceAsked),
                    r.half.presenceAsked ? static_cast<double>(r.half.presenceIdsAnswered) /
                                               static_cast<double>(r.half.presenceLatency.count() ? r.half.presenceLatency.count() : 1)
                                         : 0.0,
                    r.stalled.deliveredPerSecond(), r.stalledKiB);
    }
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--idle" && hasValue) {
            o.idle = std::stoul(argv[++i]);
        } else if (a == "--pairs" && hasValue) {
            o.pairs = std::stoul(argv[++i]);
        } else if (a == "--seconds" && hasValue) {
            o.seconds = std::stoi(argv[++i]);
        } else if (a == "--before" && hasValue) {
            o.before = argv[++i];
        } else if (a == "--no-anchor") {
            o.anchor = false;
        } else if (a == "--no-cluster") {
            o.cluster = false;
        } else if (a == "--rate" && hasValue) {
            o.rate = std::stod(argv[++i]);
        } else if (a == "--threads" && hasValue) {
            o.threads = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: %s [--idle N] [--pairs P] [--seconds S] [--before PATH] [--no-anchor] "
                         "[--no-cluster] [--rate R] [--threads T]\n",
                         argv[0]);
            std::exit(2);
        }
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    Options o = parse(argc, argv);
    signal(SIGPIPE, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    const size_t room = limit.rlim_cur > 2 * o.pairs + 400 ? limit.rlim_cur - 2 * o.pairs - 400 : 0;
    if (o.idle > room) {
        std::printf("descriptor limit %llu: %zu idle connections instead of %zu\n",
                    static_cast<unsigned long long>(limit.rlim_cur), room, o.idle);
        o.idle = room;
    }
    std::printf("%zu idle connections, %zu relay pairs, %d s at half load; %u cores, load average now: ", o.idle,
                o.pairs, o.seconds, std::thread::hardware_concurrency());
    std::fflush(stdout);
    std::system("cut -d' ' -f1-3 /proc/loadavg");

    std::vector<std::string> serverArgs = {"--ws-rate",  "1000000", "--ws-burst", "1000000",
                                           "--max-connections", "1000000"};
    if (!o.threads.empty()) {
        serverArgs.insert(serverArgs.end(), {"--threads", o.threads});
    }
    LoadGenerator load;
    std::vector<Row> rows;
    unsigned net = 1;
    if (!o.before.empty()) {
        TestServer server(serverArgs, o.before);
        rows.push_back(measureServer(load, "corvane-server (before)",
                                     Target{server.port(), server.caFile(), server.pid()}, o, net));
        net += 10;
    }
    {
        TestServer server(serverArgs);
        rows.push_back(
            measureServer(load, "corvane-server", Target{server.port(), server.caFile(), server.pid()}, o, net));
        net += 10;
        if (o.anchor) {
            Anchor anchor(server);
            if (anchor.ok()) {
                rows.push_back(measureServer(load, "anchor: Node ws relay over TLS",
                                             Target{anchor.port(), server.caFile(), anchor.pid()}, o, net));
            } else {
                std::printf("anchor skipped: %s\n", anchor.reason().c_str());
            }
            net += 10;
        }
    }
    if (o.cluster) {
        corvane::test::RedisServer redis;
        if (!redis.available()) {
            std::printf("cluster skipped: %s\n", redis.reason().c_str());
        } else {
            const std::string database =
                (fs::temp_directory_path() / ("corvane-bench-" + std::to_string(getpid()) + ".db")).string();
            {
                auto args = serverArgs;
                args.insert(args.end(), {"--redis", redis.url(), "--redis-insecure", "--database", database});
                auto argsA = args;
                argsA.insert(argsA.end(), {"--node-id", "a"});
                auto argsB = args;
                argsB.insert(argsB.end(), {"--node-id", "b"});
                TestServer nodeA(argsA);
                TestServer nodeB(argsB);
                const Target a{nodeA.port(), nodeA.caFile(), nodeA.pid()};
                const Target b{nodeB.port(), nodeB.caFile(), nodeB.pid()};
                std::printf("cluster: 2 nodes + Redis, senders on one node, receivers on the other\n");
                Row row;
                row.name = "cluster: 2 nodes + Redis, cross";
                ClientGroup onlineB = load.connect(b.port, b.caFile, 500, net);
                Relays relays = prepareRelays(load, a, b, o.pairs, net + 1, onlineB.ids);
                measureRelays(load, relays, b, o, row);
                rows.push_back(row);
                load.close(relays.senders);
                load.close(relays.receivers);
                load.close(onlineB);
            }
            for (const char* suffix : {"", "-wal", "-shm"}) {
                std::error_code ec;
                fs::remove(database + suffix, ec);
            }
        }
    }
    printRows(rows);
    std::printf("(loopback, generator and servers on the same cores; other work on this machine shows as noise: "
                "CPU pressure now %s)\n",
                cpuPressure().c_str());
    return 0;
}
