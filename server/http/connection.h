#pragma once

#include "server/core/net.h"

#include "server/core/config.h"
#include "server/core/metrics.h"
#include "server/core/timer_wheel.h"
#include "server/http/routes.h"
#include "server/rendezvous/message_handler.h"

namespace corvane {

struct ConnectionServices {
    const ServerConfig& config;
    asio::ssl::context& tls;
    Metrics& metrics;
    Routes& routes;
    TimerWheel& wheel;
    rendezvous::HandlerServices rendezvous;
};

// Serves one accepted TCP connection on its strand: the TLS handshake, then
// HTTP requests with keep-alive until one upgrades to the rendezvous
// WebSocket at "/ws".
asio::awaitable<void> serveConnection(tcp::socket socket, ConnectionServices services);

}  // namespace corvane
