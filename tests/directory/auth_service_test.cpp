/*
 * Tests AuthService against CannedHttpServer or a loopback port with no listener. The tests cover
 * how login answers map to error codes, how the token file in the data directory is read, sealed,
 * resealed and removed, and that a server which never answers still ends in failure. Each test
 * gives AuthService a fresh temporary directory, so nothing carries over between cases. Token
 * handling is always checked through the bytes of auth_token.txt and the Authorization header the
 * server recorded.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QCoroTask>

#include "app/directory/auth_service.h"
#include "canned_http_server.h"

using namespace corvane;
using corvane::test::CannedAnswer;
using corvane::test::CannedHttpServer;

namespace {

// A missing file reads as an empty array, so "absent" and "empty" compare equal.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

// A loopback port that nothing listens on.
QString deadUrl() {
    // Port 0 lets the system choose a free port. Closing the probe leaves nothing listening there,
    // so connections to it are refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QString("http://127.0.0.1:%1").arg(port);
}

}  // namespace

TEST(AuthService, LoginAnswersMapToErrorCodes) {
    struct Case {
        CannedAnswer answer;
        std::optional<QString> expected;
    };
    // The error field of a JSON body is returned as it is. A 500 without one gives "error". An
    // empty or non-JSON body gives "network", even with a 401. Only a 200 yields nullopt and signs
    // in.
    const Case cases[] = {
        {{401, R"({"error":"bad_creds"})"}, QString("bad_creds")},
        {{403, R"({"error":"not_verified"})"}, QString("not_verified")},
        {{500, R"({})"}, QString("error")},
        {{401, ""}, QString("network")},
        {{401, "<html>"}, QString("network")},
        {{200, R"({"token":"t","email":"a@b.c"})"}, std::nullopt},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        CannedHttpServer server;
        server.answer("/api/login", c.answer);
        AuthService auth(server.baseUrl(), {}, dir.path());
        // The email is trimmed before sending, but the password goes out byte for byte, spaces
        // included.
        EXPECT_EQ(QCoro::waitFor(auth.login("  a@b.c ", " pw ")), c.expected) << c.answer.body.data();
        ASSERT_EQ(server.requests().size(), 1);
        const auto& request = server.requests().first();
        // Header names are lower-cased by CannedHttpServer, so the lookup must use lower case.
        EXPECT_FALSE(request.headers.contains("authorization"));
        EXPECT_EQ(request.headers.value("content-type"), "application/json");
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        EXPECT_EQ(body.value("email").toString(), "a@b.c");
        EXPECT_EQ(body.value("password").toString(), " pw ");
        EXPECT_EQ(auth.signedIn(), !c.expected.has_value());
    }
}

TEST(AuthService, UnreachableServerIsNetworkAndRestoreStaysSignedOut) {
    QTemporaryDir dir;
    AuthService auth(deadUrl(), {}, dir.path());
    EXPECT_EQ(QCoro::waitFor(auth.login("a@b.c", "pw")), QString("network"));
    EXPECT_EQ(QCoro::waitFor(auth.registerAccount("a@b.c", "pw", "ru")), QString("network"));

    // An unsealed token file with no reachable server: restore stays signed out and leaves the
    // file byte-identical.
    writeAll(dir.path() + "/auth_token.txt", "plain-token");
    QCoro::waitFor(auth.restore());
    EXPECT_FALSE(auth.signedIn());
    EXPECT_EQ(readAll(dir.path() + "/auth_token.txt"), "plain-token");
    EXPECT_FALSE(QCoro::waitFor(auth.sendFeedback("bug", "x")));
    EXPECT_FALSE(QCoro::waitFor(auth.bookList()));
}

TEST(AuthService, TokenIsSealedOnDiskAndAPlainOneIsResealedOnceConfirmed) {
    QTemporaryDir dir;
    CannedHttpServer server;
    server.answer("/api/login", {200, R"({"token":"tok-123","email":"a@b.c"})"});
    server.answer("/api/me", {200, R"({"email":"a@b.c"})"});
    {
        AuthService auth(server.baseUrl(), {}, dir.path());
        ASSERT_FALSE(QCoro::waitFor(auth.login("a@b.c", "pw")));
        // The token text must not appear in the file: what is stored is a sealed form, not the raw
        // token.
        EXPECT_FALSE(readAll(dir.path() + "/auth_token.txt").contains("tok-123"));
    }
    AuthService restored(server.baseUrl(), {}, dir.path());
    QCoro::waitFor(restored.restore());
    EXPECT_TRUE(restored.signedIn());
    // After restore, the unsealed token is sent as a Bearer header on the /api/me check.
    EXPECT_EQ(server.requests().last().headers.value("authorization"), "Bearer tok-123");

    // Surrounding whitespace and the newline are trimmed before use. After /api/me confirms the
    // token, the file is rewritten sealed, so the plain text disappears.
    writeAll(dir.path() + "/auth_token.txt", "  plain-token \n");
    AuthService plain(server.baseUrl(), {}, dir.path());
    QCoro::waitFor(plain.restore());
    EXPECT_TRUE(plain.signedIn());
    EXPECT_EQ(server.requests().last().headers.value("authorization"), "Bearer plain-token");
    EXPECT_FALSE(readAll(dir.path() + "/auth_token.txt").contains("plain-token"));

    QCoro::waitFor(plain.logout());
    EXPECT_FALSE(plain.signedIn());
    // Logout removes the token file.
    EXPECT_FALSE(QFile::exists(dir.path() + "/auth_token.txt"));
}

TEST(AuthService, BlankTokenFileMeansSignedOutWithoutARequest) {
    QTemporaryDir dir;
    CannedHttpServer server;
    // A whitespace-only file counts as no token, and restore sends nothing.
    writeAll(dir.path() + "/auth_token.txt", "   \n");
    AuthService auth(server.baseUrl(), {}, dir.path());
    QCoro::waitFor(auth.restore());
    EXPECT_FALSE(auth.signedIn());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(AuthService, RejectedTokenSignsOutButKeepsTheFile) {
    QTemporaryDir dir;
    CannedHttpServer server;
    // A 401 on /api/me signs out but leaves the stored file in place.
    server.answer("/api/me", {401, R"({"error":"bad_token"})"});
    writeAll(dir.path() + "/auth_token.txt", "old");
    AuthService auth(server.baseUrl(), {}, dir.path());
    QCoro::waitFor(auth.restore());
    EXPECT_FALSE(auth.signedIn());
    EXPECT_EQ(readAll(dir.path() + "/auth_token.txt"), "old");
}

TEST(AuthService, GivesUpOnASilentServer) {
    QTemporaryDir dir;
    CannedHttpServer server;
    // The silent answer records the request but never replies. sendFeedback must still complete
    // and report false, so AuthService stops waiting on its own.
    server.answer("/api/feedback", {200, "", true});
    AuthService auth(server.baseUrl(), {}, dir.path());
    EXPECT_FALSE(QCoro::waitFor(auth.sendFeedback("idea", "text")));
}
