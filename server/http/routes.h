#pragma once

#include "server/core/net.h"

#include "server/accounts/api.h"
#include "server/core/metrics.h"
#include "server/http/http_types.h"

namespace corvane {

// Every plain HTTP path: /healthz, /metrics, /updates/<archive> and /api/*.
class Routes {
public:
    Routes(const ServerConfig& config, Metrics& metrics, accounts::Api& api)
        : config_(config), metrics_(metrics), api_(api) {}

    asio::awaitable<HttpResponse> handle(const HttpRequest& request);

private:
    HttpResponse archive(const std::string& name) const;

    const ServerConfig& config_;
    Metrics& metrics_;
    accounts::Api& api_;
};

}  // namespace corvane
