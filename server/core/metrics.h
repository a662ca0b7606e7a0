#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace corvane {

// Process-wide counters for /metrics; all relaxed atomics, read without locks.
class Metrics {
public:
    std::atomic<int64_t> openConnections{0};       // TCP connections (HTTP and WebSocket)
    std::atomic<int64_t> websocketConnections{0};  // of those, upgraded to /ws
    std::atomic<int64_t> registeredClients{0};     // registered on this node now
    std::atomic<uint64_t> registrations{0};
    std::atomic<uint64_t> messagesRelayed{0};
    std::atomic<uint64_t> messagesDropped{0};  // rate limit, full queue, unknown target
    std::atomic<uint64_t> connectionsRefused{0};
    std::atomic<int64_t> idsIssued{0};  // client IDs ever issued (the stored ones)

    void countHttpStatus(unsigned status);
    // Prometheus text exposition format.
    std::string render() const;

private:
    // The statuses this server answers with; anything else counts as "other".
    static constexpr std::array<unsigned, 12> kTrackedStatuses = {101, 200, 204, 400, 401, 403,
                                                                   404, 405, 413, 429, 500, 503};
    std::array<std::atomic<uint64_t>, kTrackedStatuses.size() + 1> httpByStatus_{};
};

}  // namespace corvane
