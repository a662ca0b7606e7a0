// Where the application's two servers are and how their TLS is checked.
// Built-in defaults, each overridable from the environment (for private
// deployments and the local run):
//   CORVANE_RENDEZVOUS_HOST  host[:port] of the rendezvous server ("wss://<host>/ws")
//   CORVANE_ACCOUNT_URL      base URL of the account server ("https://...")
//   CORVANE_EXTRA_CA_FILE    PEM file of extra trusted CA certificates
//   CORVANE_UPDATE_PUBLIC_KEY base64 Ed25519 key that update archives are signed with
#pragma once

#include <QByteArray>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

namespace corvane {

struct ServerConfig {
    QString rendezvousHost;
    QString accountBaseUrl;
    QString extraCaFile;  // empty: the system's CAs only
    QByteArray publisherPublicKey;  // raw 32-byte Ed25519 key

    // The defaults with the environment's overrides applied.
    static ServerConfig fromEnvironment();

    // "wss://" + host + "/ws".
    QUrl signalingUrl() const;
    // Peer verification always on; the extra CA file (if any) is trusted in
    // addition to the system's CAs.
    QSslConfiguration tls() const;
};

inline constexpr const char* kDefaultRendezvousHost = "rv.corvane.net";
inline constexpr const char* kDefaultAccountBaseUrl = "https://account.corvane.net";
// The release signing key of the Corvane publisher (public half).
inline constexpr const char* kDefaultPublisherPublicKey =
    "BmO4XbEIf+GfNGSETpcnVfcV/SUeGdqe8Dps2PU6UoM=";

}  // namespace corvane
