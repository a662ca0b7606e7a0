// The ICE server list of this process, fetched from the account server's
// "/api/turn" and kept for six hours, or less when the relay credentials
// expire sooner (the answer's "ttl"): a relay refuses stale ones. When the
// list cannot be fetched the last one is used, or a single public STUN
// server (a setting). Main thread.
#pragma once

#include "webrtc/rtc_types.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace corvane {

class IceConfig {
public:
    using Log = std::function<void(const QString&)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::hours kCacheLifetime{6};
    // Fetched again this long before the credentials expire.
    static constexpr std::chrono::minutes kCredentialMargin{5};
    static constexpr std::chrono::seconds kConnectTimeout{5};
    static constexpr std::chrono::seconds kRequestTimeout{6};
    static inline const QString kDefaultFallbackStun = QStringLiteral("stun:stun.l.google.com:19302");

    // The list shared by every session of this process: the account server
    // of ServerConfig, and the fallback from CORVANE_FALLBACK_STUN when set.
    static IceConfig& instance();

    explicit IceConfig(Clock clock = {});
    ~IceConfig();
    IceConfig(const IceConfig&) = delete;
    IceConfig& operator=(const IceConfig&) = delete;

    // Base URL of the account server ("https://host:port") and how its TLS
    // is checked; unset: no fetch.
    void setAccountServer(const QUrl& base, const QSslConfiguration& tls = QSslConfiguration::defaultConfiguration());
    // The "stun:" URL used when no list was ever fetched.
    void setFallbackStun(const QString& url);

    // {"iceServers": [...]}: the cached list while it is fresh, else a fresh
    // one, else the last one, else the fallback.
    QCoro::Task<QJsonObject> get(Log log);

    QJsonObject fallback() const;

    // A "/api/turn" answer that can be used: its servers, how long they may
    // be kept, and how many of them offer a relay.
    struct Answer {
        QJsonArray servers;
        std::chrono::seconds lifetime{};
        int relays = 0;
    };
    // None when the answer is no usable list (a status other than 200, no
    // JSON object, no servers); `parseError` tells when a 200 answer was not
    // JSON at all. The body comes from the network: it is never trusted.
    static std::optional<Answer> readAnswer(int status, const QByteArray& body, QString* parseError);

private:
    QJsonObject cachedOrFallback() const;
    // How long a list with credentials valid for `ttl` seconds may be kept.
    static std::chrono::seconds lifetimeFor(const QJsonValue& ttl);

    Clock clock_;
    QUrl accountServer_;
    QSslConfiguration tls_;
    QString fallbackStun_ = kDefaultFallbackStun;
    std::optional<QJsonObject> cached_;
    std::chrono::steady_clock::time_point fetchedAt_{};
    std::chrono::steady_clock::duration lifetime_ = kCacheLifetime;
    QNetworkAccessManager* network_ = nullptr;
};

// The "iceServers" entries as the WebRTC layer takes them ("urls" a string or
// a list; entries that are not objects are left out).
QList<rtc::IceServer> iceServersFromJson(const QJsonObject& configuration);

}  // namespace corvane
