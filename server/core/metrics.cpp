/*
 * Counts HTTP responses per status and renders all counters in the Prometheus text format.
 * countHttpStatus scans the fixed list of tracked statuses and uses the extra last slot as the
 * catch-all. render loads each atomic separately, so one scrape is not a consistent snapshot
 * across counters.
 */
#include "server/core/metrics.h"

#include <sstream>

namespace corvane {

// For example, 404 matches index 6 and bumps httpByStatus_[6], while 418 matches nothing and falls
// through to the last slot, which is reported as "other".
void Metrics::countHttpStatus(unsigned status) {
    for (size_t i = 0; i < kTrackedStatuses.size(); ++i) {
        if (kTrackedStatuses[i] == status) {
            httpByStatus_[i].fetch_add(1, std::memory_order_relaxed);
            return;
        }
    }
    httpByStatus_.back().fetch_add(1, std::memory_order_relaxed);
}

std::string Metrics::render() const {
    std::ostringstream out;
    // Each helper writes the HELP, TYPE and sample lines for one metric. Gauges take signed values
    // because they go up and down, while counters only grow.
    auto gauge = [&](const char* name, const char* help, int64_t value) {
        out << "# HELP " << name << ' ' << help << "\n# TYPE " << name << " gauge\n" << name << ' ' << value << '\n';
    };
    auto counter = [&](const char* name, const char* help, uint64_t value) {
        out << "# HELP " << name << ' ' << help << "\n# TYPE " << name << " counter\n" << name << ' ' << value << '\n';
    };
    gauge("corvane_connections", "Open TCP connections.", openConnections.load());
    gauge("corvane_websocket_connections", "Open rendezvous WebSocket connections.", websocketConnections.load());
    gauge("corvane_registered_clients", "Clients registered on this node.", registeredClients.load());
    gauge("corvane_ids_issued", "Client IDs issued so far, out of 900000000.", idsIssued.load());
    counter("corvane_registrations_total", "Successful rendezvous registrations.", registrations.load());
    counter("corvane_messages_relayed_total", "Rendezvous messages delivered to a peer.", messagesRelayed.load());
    counter("corvane_messages_dropped_total", "Rendezvous messages dropped (rate, queue, no target).",
            messagesDropped.load());
    counter("corvane_connections_refused_total", "Connections refused at the connection limit.",
            connectionsRefused.load());
    out << "# HELP corvane_http_requests_total HTTP requests by response status.\n"
           "# TYPE corvane_http_requests_total counter\n";
    // One family header, then one labelled sample per tracked status in the array's order, then
    // the catch-all.
    for (size_t i = 0; i < kTrackedStatuses.size(); ++i) {
        out << "corvane_http_requests_total{status=\"" << kTrackedStatuses[i] << "\"} " << httpByStatus_[i].load()
            << '\n';
    }
    out << "corvane_http_requests_total{status=\"other\"} " << httpByStatus_.back().load() << '\n';
    return out.str();
}

}  // namespace corvane
