#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "latency_histogram.h"

namespace corvane::bench {

struct LoadClient;

// Registered rendezvous clients of one server (or one cluster node).
struct ClientGroup {
    std::vector<LoadClient*> clients;
    std::vector<std::string> ids;  // the registered ID of each client
    double connectSeconds = 0;
};

// What one open-loop relay run offers.
struct RelayPlan {
    // Pair i: senders[i] sends to receivers[i].
    std::vector<LoadClient*> senders;
    std::vector<LoadClient*> receivers;
    double messagesPerSecond = 0;  // offered in total, round-robin over the pairs
    std::chrono::milliseconds duration{5000};
    // Each of these asks "presence" for `presenceIds` every `presenceEvery`,
    // the first asks spread evenly over that period.
    std::vector<LoadClient*> presenceAskers;
    std::vector<std::string> presenceIds;
    std::chrono::milliseconds presenceEvery{6000};
    // A receiver that never reads while its sender keeps sending; its
    // messages count as offered but not in the latency of the others.
    LoadClient* stalledReceiver = nullptr;
};

struct RelayResult {
    uint64_t offered = 0;
    uint64_t delivered = 0;  // relayed messages that arrived at fast receivers (within the grace period)
    double seconds = 0;      // length of the offered schedule
    LatencyHistogram latency;          // scheduled send time -> arrival
    LatencyHistogram presenceLatency;  // scheduled query time -> answer
    uint64_t presenceAsked = 0;
    uint64_t presenceIdsAnswered = 0;  // IDs reported online, summed
    double deliveredPerSecond() const { return seconds > 0 ? static_cast<double>(delivered) / seconds : 0; }
};

// A single-threaded load generator: TLS WebSocket clients on one epoll
// loop, with OpenSSL straight on non-blocking sockets. Messages leave on a
// fixed schedule whatever the server does (open loop), each stamped with the
// time it was scheduled, so queueing anywhere (also in this generator when it
// falls behind) shows in the latency. Frames due together for one connection
// leave in one TLS record, as a browser's or Qt's socket would batch them.
class LoadGenerator {
public:
    LoadGenerator();
    ~LoadGenerator();
    LoadGenerator(const LoadGenerator&) = delete;
    LoadGenerator& operator=(const LoadGenerator&) = delete;

    // Opens `count` WebSockets to wss://127.0.0.1:`port`/ws verified against
    // `caFile`, from the source addresses 127.0.`net`.(1 + n / 10000), and
    // registers each. Clients that fail are left out of the group.
    ClientGroup connect(uint16_t port, const std::string& caFile, size_t count, unsigned net);
    // Closes the group's connections (without a close handshake).
    void close(ClientGroup& group);

    RelayResult relay(const RelayPlan& plan);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::bench
