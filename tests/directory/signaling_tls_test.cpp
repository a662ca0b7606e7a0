/*
 * Starts a fake rendezvous server over TLS with a certificate made on the spot. A signaling client
 * built from the default server configuration must refuse that server, and one given the
 * certificate as an extra CA file must connect and deliver one frame. Both clients share one
 * callback set, so the log list gathers lines from both. A second test reads the server addresses
 * and the publisher key from environment variables.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>
#include <QCoroTask>

#include "app/directory/server_config.h"
#include "app/directory/signaling_client.h"
#include "await.h"
#include "fake_rendezvous.h"

using namespace corvane;
using corvane::test::FakeRendezvous;
using corvane::test::waitUntil;

namespace {

// A self-signed certificate for 127.0.0.1, made for this test only.
struct PrivateCa {
    // Declared first, so the two paths below, which are built from its folder, are initialised
    // after the folder exists.
    QTemporaryDir dir;
    QString cert = dir.path() + "/cert.pem";
    QString key = dir.path() + "/key.pem";

    // Needs an openssl binary on PATH and succeeds only on exit status 0. -nodes leaves the key
    // unencrypted, so QSslKey can read it without a passphrase. The IP subjectAltName lets the
    // client match the certificate against 127.0.0.1.
    bool make() {
        return QProcess::execute("openssl",
                                 {"req", "-x509", "-newkey", "ec", "-pkeyopt",
                                  "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                                  "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                                  "-keyout", key, "-out", cert}) == 0;
    }
    QSslConfiguration serverTls() const {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate::fromPath(cert).value(0));
        QFile keyFile(key);
        keyFile.open(QIODevice::ReadOnly);
        tls.setPrivateKey(QSslKey(&keyFile, QSsl::Ec));
        // The server asks for no client certificate, so only the client's check of the server is
        // under test.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        return tls;
    }
};

// Handed to each client as its last constructor argument; whatever duration it gets, it answers
// one hour.
std::chrono::milliseconds slow(std::chrono::milliseconds) { return std::chrono::hours(1); }

}  // namespace

TEST(SignalingTls, PrivateServerIsTrustedOnlyThroughTheExtraCa) {
    PrivateCa ca;
    ASSERT_TRUE(ca.make());
    FakeRendezvous server(ca.serverTls());

    QStringList logs;
    SignalingClient::Callbacks callbacks;
    callbacks.onLog = [&](const QString& text) { logs.append(text); };

    ServerConfig plain;
    // The default configuration has no knowledge of the freshly made certificate.
    SignalingClient refused(QUrl(server.url()), plain.tls(), callbacks, slow);
    QCoro::waitFor(refused.connect());
    EXPECT_EQ(refused.state(), SignalState::disconnected);
    // Exactly one line with the connection-failure prefix is logged for the refused attempt.
    EXPECT_EQ(logs.filter("Не удалось подключиться: ").size(), 1);
    EXPECT_TRUE(server.received().isEmpty());
    QCoro::waitFor(refused.dispose());

    ServerConfig withCa;
    withCa.extraCaFile = ca.cert;
    SignalingClient trusted(QUrl(server.url()), withCa.tls(), callbacks, slow);
    QCoro::waitFor(trusted.connect());
    EXPECT_EQ(trusted.state(), SignalState::connected);
    EXPECT_TRUE(waitUntil([&] { return server.received().size() == 1; }));
    QCoro::waitFor(trusted.dispose());
}

TEST(ServerConfig, EnvironmentMovesTheServers) {
    // The variables are unset right after the read, so the later fromEnvironment calls show the
    // built-in defaults. The host keeps its port and gets wss and /ws added, and the account URL
    // loses its trailing slash.
    qputenv("CORVANE_RENDEZVOUS_HOST", "127.0.0.1:8443");
    qputenv("CORVANE_ACCOUNT_URL", "https://127.0.0.1:8444/");
    const ServerConfig config = ServerConfig::fromEnvironment();
    qunsetenv("CORVANE_RENDEZVOUS_HOST");
    qunsetenv("CORVANE_ACCOUNT_URL");
    EXPECT_EQ(config.signalingUrl(), QUrl("wss://127.0.0.1:8443/ws"));
    EXPECT_EQ(config.accountBaseUrl, "https://127.0.0.1:8444");
    EXPECT_EQ(ServerConfig::fromEnvironment().signalingUrl(), QUrl("wss://rv.corvane.net/ws"));
    // 32 bytes is libsodium's crypto_sign public key size.
    EXPECT_EQ(ServerConfig::fromEnvironment().publisherPublicKey.size(), 32);
}
