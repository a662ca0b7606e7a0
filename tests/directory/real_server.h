// A real corvane-server on loopback for the directory clients, and the
// application's server configuration that reaches it: built the way a
// private deployment does it, through the environment overrides, with the
// server's own CA as the extra trusted CA (verification stays on).
#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <vector>

#include "app/directory/server_config.h"
#include "test_server.h"

namespace corvane::test {

struct RealServer {
    explicit RealServer(std::vector<std::string> extraArgs = {}) : server(std::move(extraArgs)) {}

    // `publisherKey` (base64) replaces the built-in update key when given.
    ServerConfig config(const QByteArray& publisherKey = {}) const {
        const std::pair<const char*, QByteArray> overrides[] = {
            {"CORVANE_RENDEZVOUS_HOST",
             QByteArray::fromStdString(server.host() + ":" + std::to_string(server.port()))},
            {"CORVANE_ACCOUNT_URL", QByteArray::fromStdString(server.baseUrl())},
            {"CORVANE_EXTRA_CA_FILE", QByteArray::fromStdString(server.caFile())},
            {"CORVANE_UPDATE_PUBLIC_KEY", publisherKey},
        };
        for (const auto& [name, value] : overrides) {
            qputenv(name, value);
        }
        ServerConfig config = ServerConfig::fromEnvironment();
        for (const auto& [name, value] : overrides) {
            qunsetenv(name);
        }
        return config;
    }

    TestServer server;
};

}  // namespace corvane::test
