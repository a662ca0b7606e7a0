/*
 * Builds one test installation against a TestServer: a SignalingClient that also trusts the
 * server's CA file and a ClientSignaling over it. The client's callbacks store the registered ID
 * and pass "signal" and "bye" on to `session`, which the test fills in later. Teardown drops the
 * session before the client is disposed.
 */
#include "server_installation.h"

#include "app/directory/server_config.h"

#include <qcoro/qcorotask.h>

namespace corvane::test {

Installation::Installation(const TestServer& server) {
    ServerConfig config;
    config.extraCaFile = QString::fromStdString(server.caFile());
    SignalingClient::Callbacks callbacks;
    // `id` stays empty until the server confirms registration, so tests wait for it before
    // creating sessions.
    callbacks.onRegistered = [this](const QString& registered) { id = registered; };
    callbacks.onSignal = [this](const QString&, const QJsonObject& data) {
        // Signals that arrive before the test has created the session are dropped.
        if (session) {
            session->handleSignal(data);
        }
    };
    callbacks.onBye = [this](const QString&) {
        if (session) {
            session->close();
        }
    };
    client = std::make_unique<SignalingClient>(QUrl(QString::fromStdString(server.wsUrl())), config.tls(), callbacks);
    links = std::make_unique<ClientSignaling>(*client);
}

Installation::~Installation() {
    // The session signals through `links`, which wraps `client`, so it is destroyed first.
    session.reset();
    // Blocks on the event loop until the client's dispose task has finished.
    QCoro::waitFor(client->dispose());
}

RtcSessionCallbacks Installation::callbacks() {
    RtcSessionCallbacks c;
    c.log = [this](const QString& text) { record.log << text; };
    c.closed = [this] { ++record.closed; };
    c.stalled = [this](const QString& reason) { record.stalled << reason; };
    return c;
}

}  // namespace corvane::test
