// One HTTP exchange on the event loop: sends the request, waits for the whole
// answer (or the request's time limit) and reports what came back.
#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QCoroTask>
#include <QJsonObject>
#include <chrono>
#include <optional>

namespace corvane {

struct HttpResult {
    // 0 when no HTTP answer came (no connection, TLS refused, time limit).
    int status = 0;
    QByteArray body;
    QString error;

    bool answered() const { return status != 0; }
    // The body as a JSON object; none when it is not one.
    std::optional<QJsonObject> jsonObject() const;
};

enum class HttpMethod { get, post };

QCoro::Task<HttpResult> httpCall(QNetworkAccessManager& network, QNetworkRequest request,
                                 HttpMethod method, QByteArray body = {});

// A request with the time limit and TLS settings every call of ours uses.
QNetworkRequest makeRequest(const QUrl& url, const QSslConfiguration& tls,
                            std::chrono::milliseconds limit);

}  // namespace corvane
