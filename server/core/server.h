#pragma once

#include "server/core/net.h"

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/accounts/api.h"
#include "server/core/blocking_pool.h"
#include "server/core/bounded_pool.h"
#include "server/core/config.h"
#include "server/core/metrics.h"
#include "server/core/timer_wheel.h"
#include "server/http/routes.h"
#include "server/rendezvous/address_limits.h"
#include "server/rendezvous/device_registry.h"
#include "server/rendezvous/router.h"
#include "server/storage/storage.h"

namespace corvane {

// The whole server process: storage, rendezvous routing, the REST routes and
// the TLS listener on one port. Each network thread runs an io_context of its
// own and the connections accepted onto it, so a connection's handlers never
// need a strand and rarely cross threads; relays to a connection of another
// thread post one write per batch there.
class Server {
public:
    explicit Server(ServerConfig config);
    ~Server();

    // Opens storage, cluster links and the listening socket. False (and a
    // logged reason) when any of them fails.
    bool start();
    // Serves until SIGINT or SIGTERM, then stops and joins every thread.
    void run();
    uint16_t port() const { return port_; }

private:
    asio::awaitable<void> acceptLoop();
    asio::awaitable<void> housekeeping();

    asio::io_context& mainIo() { return *ios_.front(); }

    ServerConfig config_;
    // Go last: their pending handlers own sessions that use the members
    // below. The first also runs the listener, the timer wheel and
    // housekeeping.
    std::vector<std::unique_ptr<asio::io_context>> ios_;
    std::unique_ptr<TimerWheel> wheel_;
    Metrics metrics_;
    std::unique_ptr<asio::ssl::context> tls_;
    std::unique_ptr<Storage> storage_;
    std::unique_ptr<BlockingPool> blocking_ = std::make_unique<BlockingPool>(2);
    // Argon2 on threads of its own: a burst of logins cannot hold up the
    // storage work of registrations and relays.
    std::unique_ptr<BoundedPool> hashing_;
    std::unique_ptr<rendezvous::DeviceRegistry> devices_;
    std::unique_ptr<rendezvous::AddressLimits> addresses_;
    std::unique_ptr<rendezvous::Router> router_;
    std::unique_ptr<accounts::Api> api_;
    std::unique_ptr<Routes> routes_;
    std::optional<tcp::acceptor> acceptor_;
    uint16_t port_ = 0;
};

}  // namespace corvane
