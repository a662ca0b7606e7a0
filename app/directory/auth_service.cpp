/*
 * Talks to the account server over HTTPS: each call builds a request through _request, sends it
 * with httpCall and turns the HttpResult into a plain result. The signed-in state is token_ and
 * email_. login sets both and seals the token into tokenFile_. restore reloads the token at start
 * and keeps it only if "/api/me" accepts it. logout clears both and the file. The book and
 * feedback calls send the token when there is one and report only whether an answer came, or for
 * feedback whether it was 200.
 */
#include "app/directory/auth_service.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "app/directory/account_answers.h"
#include "app/directory/http_call.h"

namespace corvane {
namespace {

// (A QStringLiteral cannot be co_returned directly with g++ 12.)
QString networkFailure() { return QStringLiteral("network"); }

}  // namespace

AuthService::AuthService(QString baseUrl, QSslConfiguration tls, const QString& dataDir)
    : baseUrl_(std::move(baseUrl)), tls_(std::move(tls)), tokenFile_(dataDir, kTokenFile) {}

// Every request carries the shared TLS settings and the kRequestLimit transfer timeout from
// makeRequest.
QNetworkRequest AuthService::_request(const QString& path, bool withToken) const {
    QNetworkRequest request = makeRequest(QUrl(baseUrl_ + path), tls_, kRequestLimit);
    // The Bearer header is added only while a token is held, so login, register and a signed-out
    // call go without it.
    if (withToken && token_) {
        request.setRawHeader("Authorization", "Bearer " + token_->toUtf8());
    }
    request.setRawHeader("Content-Type", "application/json");
    return request;
}

QCoro::Task<HttpResult> AuthService::_get(const QString& path) {
    co_return co_await httpCall(network_, _request(path, true), HttpMethod::get);
}

QCoro::Task<HttpResult> AuthService::_post(const QString& path, const QJsonObject& body,
                                           bool withToken) {
    co_return co_await httpCall(network_, _request(path, withToken), HttpMethod::post,
                                QJsonDocument(body).toJson(QJsonDocument::Compact));
}

QCoro::Task<std::optional<QString>> AuthService::login(QString email, QString password) {
    const QJsonObject body{{"email", email.trimmed()}, {"password", password}};
    const HttpResult result = co_await _post(QStringLiteral("/api/login"), body, false);
    // The checks run in this order: no HTTP answer at all, then a body that is not a JSON object
    // (even with an error status), both "network"; only a readable refusal gets its own code.
    if (!result.answered()) {
        co_return networkFailure();
    }
    const auto answer = result.jsonObject();
    if (!answer) {
        co_return networkFailure();
    }
    if (result.status != 200) {
        co_return refusalCode(result);
    }
    // Both members are replaced from the answer; the token file is written only when the answer
    // held a token.
    token_ = stringMember(*answer, "token");
    email_ = stringMember(*answer, "email");
    if (token_) {
        tokenFile_.save(*token_);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AuthService::registerAccount(QString email, QString password,
                                                                 QString lang) {
    const QJsonObject body{{"email", email.trimmed()}, {"password", password}, {"lang", lang}};
    const HttpResult result = co_await _post(QStringLiteral("/api/register"), body, false);
    if (!result.answered()) {
        co_return networkFailure();
    }
    if (result.status == 200) {
        co_return std::nullopt;
    }
    co_return refusalCode(result);
}

QCoro::Task<> AuthService::restore() {
    const auto stored = tokenFile_.load();
    if (!stored) {
        co_return;
    }
    // token_ is set before the request so that _request adds it as the Bearer header of "/api/me".
    token_ = stored->value;
    const HttpResult result = co_await _get(QStringLiteral("/api/me"));
    const auto body = result.jsonObject();
    if (result.status != 200 || !body) {
        // Signed out for this run only: the file stays for the next start.
        token_.reset();
        email_.reset();
        co_return;
    }
    email_ = stringMember(*body, "email");
    // A token read from a plain file is rewritten sealed only now, after the server has accepted
    // it.
    if (!stored->sealed) {
        tokenFile_.save(stored->value);
    }
}

QCoro::Task<> AuthService::logout() {
    // The revoke request is built before token_ is reset, because _request adds the header only
    // while token_ is set.
    std::optional<QNetworkRequest> revoke;
    if (token_) {
        revoke = _request(QStringLiteral("/api/logout"), true);
    }
    // Local state is gone before the await, so a slow or failed revoke cannot leave this run
    // signed in.
    token_.reset();
    email_.reset();
    tokenFile_.clear();
    if (revoke) {
        co_await httpCall(network_, *revoke, HttpMethod::post, QByteArray("{}"));
    }
}

QCoro::Task<AuthService::BookListing> AuthService::bookListing() {
    const HttpResult result = co_await _get(QStringLiteral("/api/book"));
    BookListing listing;
    // With no HTTP answer `answered` stays false; any status other than 200 leaves it true with
    // `ok` false and no hosts.
    listing.answered = result.answered();
    if (result.status == 200) {
        // An answer that cannot be read counts as a failed request.
        const auto body = result.jsonObject();
        listing.answered = body.has_value();
        listing.ok = body.has_value();
        if (body) {
            // readBookHosts turns the answer into hosts; its parsing is not repeated here.
            listing.hosts = readBookHosts(*body);
        }
    }
    co_return listing;
}

QCoro::Task<std::optional<QList<SavedHost>>> AuthService::bookList() {
    const BookListing listing = co_await bookListing();
    // A refused request reaches the return below with an empty host list, not none.
    if (!listing.answered) {
        co_return std::nullopt;
    }
    co_return listing.hosts;
}

QCoro::Task<bool> AuthService::bookAdd(QString name, QString deviceId) {
    const QJsonObject body{{"name", name}, {"deviceId", deviceId}};
    const HttpResult result = co_await _post(QStringLiteral("/api/book/add"), body, true);
    co_return result.answered();
}

QCoro::Task<bool> AuthService::bookDelete(qint64 serverId) {
    // The server number is sent as a JSON number.
    const QJsonObject body{{"id", static_cast<double>(serverId)}};
    const HttpResult result = co_await _post(QStringLiteral("/api/book/delete"), body, true);
    co_return result.answered();
}

QCoro::Task<bool> AuthService::sendFeedback(QString type, QString message) {
    const QJsonObject body{{"type", type}, {"message", message}};
    const HttpResult result = co_await _post(QStringLiteral("/api/feedback"), body, true);
    // Unlike bookAdd and bookDelete, a refusal counts as failure here.
    co_return result.status == 200;
}

}  // namespace corvane
