/*
 * Builds the server settings from built-in defaults and environment overrides, and derives from
 * them the WebSocket URL and the TLS configuration used for both servers.
 */
#include "app/directory/server_config.h"

#include <QSslCertificate>

namespace corvane {
namespace {

QString envOr(const char* name, const QString& fallback) {
    // A variable set only to blanks counts as unset.
    const QString value = qEnvironmentVariable(name).trimmed();
    return value.isEmpty() ? fallback : value;
}

}  // namespace

ServerConfig ServerConfig::fromEnvironment() {
    ServerConfig config;
    config.rendezvousHost = envOr("CORVANE_RENDEZVOUS_HOST", kDefaultRendezvousHost);
    config.accountBaseUrl = envOr("CORVANE_ACCOUNT_URL", kDefaultAccountBaseUrl);
    while (config.accountBaseUrl.endsWith('/')) {
        config.accountBaseUrl.chop(1);
    }
    config.extraCaFile = envOr("CORVANE_EXTRA_CA_FILE", QString());
    // The key is decoded from base64 into raw bytes; its length is not checked here.
    config.publisherPublicKey = QByteArray::fromBase64(
        envOr("CORVANE_UPDATE_PUBLIC_KEY", kDefaultPublisherPublicKey).toLatin1());
    return config;
}

QUrl ServerConfig::signalingUrl() const { return QUrl("wss://" + rendezvousHost + "/ws"); }

QSslConfiguration ServerConfig::tls() const {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!extraCaFile.isEmpty()) {
        // An unreadable or empty PEM file adds no certificates, leaving only the system's CAs.
        config.addCaCertificates(QSslCertificate::fromPath(extraCaFile, QSsl::Pem));
    }
    return config;
}

}  // namespace corvane
