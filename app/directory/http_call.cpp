/*
 * Carries out one HTTP GET or POST as a coroutine and collects the status, body and error text
 * into an HttpResult. makeRequest gives every request the TLS settings and a transfer timeout.
 */
#include "app/directory/http_call.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QCoroNetworkReply>
#include <memory>

namespace corvane {

std::optional<QJsonObject> HttpResult::jsonObject() const {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

QNetworkRequest makeRequest(const QUrl& url, const QSslConfiguration& tls,
                            std::chrono::milliseconds limit) {
    QNetworkRequest request(url);
    request.setSslConfiguration(tls);
    // The transfer timeout aborts a request that stalls for the whole limit; QNetworkRequest takes
    // it as int milliseconds.
    request.setTransferTimeout(static_cast<int>(limit.count()));
    return request;
}

QCoro::Task<HttpResult> httpCall(QNetworkAccessManager& network, QNetworkRequest request,
                                 HttpMethod method, QByteArray body) {
    // deleteLater rather than delete, because the reply may still be inside its own signal when
    // this scope ends; the deleter runs on every return.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        method == HttpMethod::get ? network.get(request) : network.post(request, body),
        [](QNetworkReply* r) { r->deleteLater(); });
    // Awaiting the reply resumes once it has finished, whether by success, error or timeout.
    co_await reply.get();
    HttpResult result;
    // With no HTTP answer the attribute is invalid and toInt gives 0, which is what answered()
    // tests.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    if (reply->error() != QNetworkReply::NoError) {
        // Qt also reports an error for HTTP error statuses, so error can be set while status and
        // body hold the server's answer.
        result.error = reply->errorString();
    }
    co_return result;
}

}  // namespace corvane
