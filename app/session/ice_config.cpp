/*
 * Fetches and caches the process's ICE server list as a JSON object. get returns the cached copy
 * while its lifetime lasts; otherwise it requests "/api/turn" under the account server, checks the
 * reply with readAnswer, and stores the servers, the fetch time and the lifetime. Any failure
 * returns the previous list or a one-entry STUN fallback. lifetimeFor turns the answer's ttl into
 * that lifetime, and iceServersFromJson converts the result into rtc::IceServer entries for the
 * WebRTC layer.
 */
#include "app/session/ice_config.h"

#include "app/directory/server_config.h"
#include "app/session/session_timers.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <algorithm>

#include <qcoro/qcoronetworkreply.h>

namespace corvane {

IceConfig& IceConfig::instance() {
    // The lambda runs only on the first call, so the environment is read once and every later call
    // returns the same object.
    static IceConfig& config = [] () -> IceConfig& {
        static IceConfig made;
        const ServerConfig server = ServerConfig::fromEnvironment();
        made.setAccountServer(QUrl(server.accountBaseUrl), server.tls());
        // A blank or whitespace-only value keeps kDefaultFallbackStun.
        if (const QString stun = qEnvironmentVariable("CORVANE_FALLBACK_STUN").trimmed(); !stun.isEmpty()) {
            made.setFallbackStun(stun);
        }
        return made;
    }();
    return config;
}

IceConfig::IceConfig(Clock clock)
    : clock_(steadyClockOr(std::move(clock))),
      network_(new QNetworkAccessManager()) {}

IceConfig::~IceConfig() { delete network_; }

void IceConfig::setAccountServer(const QUrl& base, const QSslConfiguration& tls) {
    accountServer_ = base;
    tls_ = tls;
}

void IceConfig::setFallbackStun(const QString& url) { fallbackStun_ = url; }

QJsonObject IceConfig::fallback() const {
    return {{QStringLiteral("iceServers"), QJsonArray{QJsonObject{{QStringLiteral("urls"), fallbackStun_}}}}};
}

// A missing, non-numeric, zero or negative ttl fails this test (so does NaN, since the comparison
// is false) and keeps the full six hours.
std::chrono::seconds IceConfig::lifetimeFor(const QJsonValue& ttl) {
    const std::chrono::seconds full = kCacheLifetime;
    if (!ttl.isDouble() || !(ttl.toDouble() > 0)) {
        return full;
    }
    // The cap at twice the full lifetime (12 h) comes before the cast, so a huge ttl cannot
    // overflow int64.
    const auto valid = std::chrono::seconds(static_cast<int64_t>(std::min(ttl.toDouble(), double(full.count()) * 2)));
    // The keep time is the ttl less five minutes, but at least half the ttl and at most six hours.
    // With ttl 3600 it is max(1800, 3300) = 3300 s. With ttl 400 it is max(200, 100) = 200 s. With
    // ttl 86400 it is capped to 21600 s. A ttl under one second gives 0, so the next get fetches
    // again.
    return std::min(full, std::max(valid / 2, std::chrono::seconds(valid - kCredentialMargin)));
}

QJsonObject IceConfig::cachedOrFallback() const { return cached_ ? *cached_ : fallback(); }

QCoro::Task<QJsonObject> IceConfig::get(Log log) {
    if (cached_ && clock_() - fetchedAt_ < lifetime_) {
        co_return QJsonObject(*cached_);  // a copy: QCoro 0.8 moves from lvalues
    }
    // Without a usable account server no request is made.
    if (!accountServer_.isValid() || accountServer_.isEmpty()) {
        co_return cachedOrFallback();
    }
    QUrl url = accountServer_;
    // The API path is appended to the base's own path, so a base with a path prefix keeps it.
    url.setPath(url.path() + QStringLiteral("/api/turn"));
    QNetworkRequest request(url);
    if (url.scheme() == QLatin1String("https")) {
        request.setSslConfiguration(tls_);
    }
    // No byte moving for 5 s (connecting included) ends the request, and so
    // does the whole request taking longer than 6 s.
    request.setTransferTimeout(static_cast<int>(std::chrono::milliseconds(kConnectTimeout).count()));
    QNetworkReply* reply = network_->get(request);
    // The timer is parented to the reply, so it is dropped with it. The abort ends the await with
    // an error.
    QTimer::singleShot(kRequestTimeout, reply, [reply] { reply->abort(); });
    co_await reply;
    // deleteLater keeps the reply readable for the rest of this coroutine.
    reply->deleteLater();

    // Only a failure with no HTTP status at all stops here. An error status still goes to
    // readAnswer, which refuses any non-200 status without a log line.
    if (reply->error() != QNetworkReply::NoError &&
        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 0) {
        log(QStringLiteral("Связь: список серверов не получен (") + reply->errorString() +
            QStringLiteral(") — иду напрямую"));
        co_return cachedOrFallback();
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString parseError;
    const std::optional<Answer> answer = readAnswer(status, reply->readAll(), &parseError);
    if (!parseError.isEmpty()) {
        log(QStringLiteral("Связь: список серверов не получен (") + parseError + QStringLiteral(") — иду напрямую"));
    }
    if (!answer) {
        co_return cachedOrFallback();
    }
    // Only the servers array is kept; ttl and any other fields of the answer are not part of the
    // cached object.
    cached_ = QJsonObject{{QStringLiteral("iceServers"), answer->servers}};
    fetchedAt_ = clock_();
    lifetime_ = answer->lifetime;
    log(QStringLiteral("Связь: серверов ") + QString::number(answer->servers.size()) +
        (answer->relays >= 1 ? QStringLiteral(", ретранслятор доступен")
                             : QStringLiteral(", только прямое соединение")));
    co_return QJsonObject(*cached_);  // a copy: QCoro 0.8 moves from lvalues
}

// parseError is set only for a 200 status whose body is not JSON. A non-200 status, a non-object,
// or an empty or missing list returns none with no text.
std::optional<IceConfig::Answer> IceConfig::readAnswer(int status, const QByteArray& body, QString* parseError) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (status == 200 && error.error != QJsonParseError::NoError) {
        *parseError = error.errorString();
        return std::nullopt;
    }
    // doc.object() of a non-object document is empty, so servers is empty too.
    const QJsonArray servers = doc.object().value(QStringLiteral("iceServers")).toArray();
    if (status != 200 || !doc.isObject() || servers.isEmpty()) {
        return std::nullopt;
    }
    Answer answer{servers, lifetimeFor(doc.object().value(QStringLiteral("ttl"))), 0};
    for (const QJsonValue& entry : servers) {
        const QJsonValue urls = entry.toObject().value(QStringLiteral("urls"));
        // An array of URLs is serialized to compact JSON so that one substring check covers all of
        // them. For example, ["stun:a","turns:b"] counts as one relay. A non-string, non-array
        // value gives empty text and never counts.
        const QString asText = urls.isArray() ? QString::fromUtf8(QJsonDocument(urls.toArray()).toJson(QJsonDocument::Compact))
                                              : urls.toVariant().toString();
        if (entry.isObject() && asText.contains(QLatin1String("turn"))) {
            ++answer.relays;
        }
    }
    return answer;
}

// Non-string URL items are skipped, and an entry left with no URL is dropped. A missing username
// or credential becomes an empty string.
QList<rtc::IceServer> iceServersFromJson(const QJsonObject& configuration) {
    QList<rtc::IceServer> servers;
    for (const QJsonValue& value : configuration.value(QStringLiteral("iceServers")).toArray()) {
        if (!value.isObject()) {
            continue;
        }
        const QJsonObject entry = value.toObject();
        rtc::IceServer server;
        const QJsonValue urls = entry.value(QStringLiteral("urls"));
        if (urls.isArray()) {
            for (const QJsonValue& url : urls.toArray()) {
                if (url.isString()) {
                    server.urls << url.toString();
                }
            }
        } else if (urls.isString()) {
            server.urls << urls.toString();
        }
        server.username = entry.value(QStringLiteral("username")).toString();
        server.credential = entry.value(QStringLiteral("credential")).toString();
        if (!server.urls.isEmpty()) {
            servers << server;
        }
    }
    return servers;
}

}  // namespace corvane
