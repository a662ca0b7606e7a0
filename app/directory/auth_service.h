// Client of the account server: sign-in, registration, the signed-in
// account's address book and feedback. Requests are HTTPS with peer
// verification; each gives up after kRequestLimit. Main thread only.
// Failures come back in the results (an error code, none, false), never as
// exceptions.
#pragma once

#include <QList>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QString>
#include <QCoroTask>
#include <chrono>
#include <optional>

#include "app/directory/protected_text_file.h"
#include "app/directory/saved_host.h"

namespace corvane {

struct HttpResult;

class AuthService {
public:
    // The book as the server answered it: `answered` false when the request
    // itself failed, `ok` false for a status other than 200.
    struct BookListing {
        bool answered = false;
        bool ok = false;
        QList<SavedHost> hosts;
    };

    // The token file lives in dataDir.
    AuthService(QString baseUrl, QSslConfiguration tls, const QString& dataDir);

    // None on success, else the server's error code, "error" or "network".
    QCoro::Task<std::optional<QString>> login(QString email, QString password);
    // ("register" itself is a reserved word.) Does not sign in.
    QCoro::Task<std::optional<QString>> registerAccount(QString email, QString password,
                                                        QString lang);
    // Signs in again with the stored token if the server still accepts it.
    QCoro::Task<> restore();
    // Forgets the token here at once and asks the server to revoke it, so
    // that a copy of the token file is worth nothing; the server's answer
    // (none, when it cannot be reached) changes nothing here.
    QCoro::Task<> logout();

    // None when the request failed; an empty list for a refused one.
    QCoro::Task<std::optional<QList<SavedHost>>> bookList();
    QCoro::Task<BookListing> bookListing();
    // The status is not examined; false only when the request itself failed.
    QCoro::Task<bool> bookAdd(QString name, QString deviceId);
    QCoro::Task<bool> bookDelete(qint64 serverId);
    QCoro::Task<bool> sendFeedback(QString type, QString message);

    bool signedIn() const { return token_.has_value(); }
    const std::optional<QString>& email() const { return email_; }

    static constexpr std::chrono::milliseconds kRequestLimit{15'000};
    static constexpr const char* kTokenFile = "auth_token.txt";

private:
    QCoro::Task<HttpResult> _get(const QString& path);
    QCoro::Task<HttpResult> _post(const QString& path, const QJsonObject& body, bool withToken);
    QNetworkRequest _request(const QString& path, bool withToken) const;

    QString baseUrl_;
    QSslConfiguration tls_;
    QNetworkAccessManager network_;
    ProtectedTextFile tokenFile_;
    std::optional<QString> token_;
    std::optional<QString> email_;
};

}  // namespace corvane
