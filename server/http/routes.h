#pragma once

#include "server/core/net.h"

#include "server/accounts/api.h"
#include "server/core/address_set.h"
#include "server/core/metrics.h"
#include "server/http/http_types.h"

namespace corvane {

// Every plain HTTP path: /healthz, /metrics, /updates/<archive> and /api/*.
class Routes {
public:
    // `config.metricsAllow` must have passed AddressSet::parse.
    Routes(const ServerConfig& config, Metrics& metrics, accounts::Api& api)
        : config_(config), metrics_(metrics), api_(api), metricsReaders_(*AddressSet::parse(config.metricsAllow)) {}

    asio::awaitable<HttpResponse> handle(const HttpRequest& request);

private:
    HttpResponse archive(const std::string& name) const;

    const ServerConfig& config_;
    Metrics& metrics_;
    accounts::Api& api_;
    const AddressSet metricsReaders_;
};

}  // namespace corvane
