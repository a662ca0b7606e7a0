/*
 * Tests the address-book file reader and the AddressBook merge, load, add and remove paths against
 * CannedHttpServer. Each AddressBook test signs in through the SignedIn fixture, seeds the local
 * BookStore, sets one canned answer per path and drives a single coroutine with QCoro::waitFor. It
 * then checks two things: the requests the server recorded and what the store loads afterwards.
 * The signed-out test instead uses an AuthService that never logs in, so every change must land in
 * the local file.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QCoroTask>

#include "app/directory/address_book.h"
#include "app/directory/auth_service.h"
#include "app/directory/book_store.h"
#include "canned_http_server.h"

using namespace corvane;
using corvane::test::CannedHttpServer;

// The cases show the reading rules. A null or absent name reads as an empty name. One entry with a
// numeric id discards the whole file, valid entries included. A top-level object, non-JSON text
// and an empty array all read as an empty list.
TEST(BookStore, ReadsLenientlyAndWholeFileOrNothing) {
    struct Case {
        const char* file;
        // Entries are written as {device id, name, server number}, and the server number is
        // optional.
        QList<SavedHost> expected;
    };
    const Case cases[] = {
        {R"([{"id":"1","name":null},{"id":"2"},{"id":"3","name":"x"}])",
         {{"1", "", {}}, {"2", "", {}}, {"3", "x", {}}}},
        {R"([{"id":"1","name":"a"},{"id":2,"name":"b"}])", {}},
        {R"({"id":"1"})", {}},
        {"not json", {}},
        {"[]", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BookStore::parse(c.file), c.expected) << c.file;
    }
    QTemporaryDir dir;
    BookStore store(dir.path());
    // In a fresh directory there is no file yet, so load yields an empty list.
    EXPECT_TRUE(store.load().isEmpty());
    // The entry is saved with server number 44 but loads back with none, so the file keeps only id
    // and name.
    store.save({{"9", "nine", 44}});
    EXPECT_EQ(store.load(), (QList<SavedHost>{{"9", "nine", {}}}));
}

namespace {

// A signed-in account against a canned account server.
struct SignedIn {
    // The declaration order matters: dir comes before store, so store is built on an existing temp
    // directory. auth is created in the body only after the login answer is set.
    QTemporaryDir dir;
    CannedHttpServer server;
    std::unique_ptr<AuthService> auth;
    BookStore store{dir.path()};

    SignedIn() {
        server.answer("/api/login", {200, R"({"token":"t","email":"a@b.c"})"});
        auth = std::make_unique<AuthService>(server.baseUrl(), QSslConfiguration(), dir.path());
        // waitFor blocks until the login coroutine finishes, so every test starts signed in.
        QCoro::waitFor(auth->login("a@b.c", "pw"));
    }
    // Collects the JSON body of each /api/book/add request in arrival order. A body that is not a
    // JSON object becomes an empty object.
    QList<QJsonObject> added() const {
        QList<QJsonObject> out;
        for (const auto& r : server.requests()) {
            if (r.path == "/api/book/add") {
                out.append(QJsonDocument::fromJson(r.body).object());
            }
        }
        return out;
    }
};

}  // namespace

TEST(AddressBook, MergeSkipsKnownIdsAndEmptiesTheLocalFileOnceTheServerHoldsThem) {
    SignedIn account;
    account.store.save({{"1", "one", {}}, {"2", "two", {}}});
    // The server already holds ids 1 and 2, id 1 under another name. Matching is therefore by
    // deviceId alone, and no add is sent.
    account.server.answer("/api/book", {200, R"({"hosts":[{"deviceId":"1","name":"x","id":5},
                                                         {"deviceId":"2","name":"two","id":6}]})"});
    account.server.answer("/api/book/add", {200, "{}"});
    AddressBook book(*account.auth, account.store, {});
    QCoro::waitFor(book._mergeLocalBookToServer());
    EXPECT_TRUE(account.added().isEmpty());
    EXPECT_TRUE(account.store.load().isEmpty());
    // Checks the raw bytes: the file is rewritten as "[]", not deleted.
    QFile file(account.dir.path() + "/address_book.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "[]");
}

TEST(AddressBook, MergeKeepsWhatTheServerRefused) {
    SignedIn account;
    account.store.save({{"1", "one", {}}, {"2", "two", {}}});
    // The server's book never gains the entries: the adds were refused.
    account.server.answer("/api/book", {200, R"({"hosts":[{"deviceId":"1","name":"one","id":5}]})"});
    // Only id 2 is missing on the server, so exactly one add goes out. Its 500 keeps id 2 locally,
    // while id 1, already on the server, is dropped.
    account.server.answer("/api/book/add", {500, R"({"error":"full"})"});
    AddressBook book(*account.auth, account.store, {});
    QCoro::waitFor(book._mergeLocalBookToServer());
    ASSERT_EQ(account.added().size(), 1);
    EXPECT_EQ(account.added().first().value("deviceId").toString(), "2");
    EXPECT_EQ(account.store.load(), (QList<SavedHost>{{"2", "two", {}}}));

    // A refused listing leaves the local book alone.
    account.server.answer("/api/book", {500, "{}"});
    // The second merge meets a 500 on the listing and must leave the file as it was.
    QCoro::waitFor(book._mergeLocalBookToServer());
    EXPECT_EQ(account.store.load(), (QList<SavedHost>{{"2", "two", {}}}));
}

TEST(AddressBook, SignedInBookComesFromTheServerAndDeletesByEntryNumber) {
    SignedIn account;
    // The server's numeric "id" becomes serverId (12), and its deviceId is what the third callable
    // is given.
    account.server.answer("/api/book", {200, R"({"hosts":[{"deviceId":"77","name":"n","id":12}]})"});
    account.server.answer("/api/book/delete", {200, "{}"});
    QStringList queried;
    AddressBook book(*account.auth, account.store,
                     {{}, [] { return true; }, [&](const QStringList& ids) { queried = ids; }});
    QCoro::waitFor(book._loadBook());
    ASSERT_EQ(book.hosts().size(), 1);
    EXPECT_EQ(book.hosts().first().serverId, 12);
    EXPECT_EQ(queried, QStringList{"77"});

    QCoro::waitFor(book._removeFromBook(book.hosts().first()));
    // The delete is expected to be followed by exactly one more request, so it sits second from
    // the end.
    const auto& request = account.server.requests().at(account.server.requests().size() - 2);
    EXPECT_EQ(request.path, "/api/book/delete");
    // Deletion is addressed by the server entry number, not by device id.
    EXPECT_EQ(QJsonDocument::fromJson(request.body).object(), (QJsonObject{{"id", 12}}));
}

TEST(AddressBook, SignedOutBookLivesInTheLocalFile) {
    QTemporaryDir dir;
    BookStore store(dir.path());
    // This AuthService is never logged in, so signedIn stays false throughout.
    AuthService auth("http://127.0.0.1:9", {}, dir.path());
    int presenceQueries = 0;
    AddressBook book(auth, store,
                     {{}, [] { return false; }, [&](const QStringList&) { ++presenceQueries; }});
    // An empty name falls back to the device id: "123" is saved under the name "123".
    QCoro::waitFor(book._addToBook("", "123"));
    QCoro::waitFor(book._addToBook("Office", "456"));
    EXPECT_EQ(store.load(), (QList<SavedHost>{{"123", "123", {}}, {"456", "Office", {}}}));
    QCoro::waitFor(book._removeFromBook({"123", "123", {}}));
    QCoro::waitFor(book._loadBook());
    EXPECT_EQ(book.hosts(), (QList<SavedHost>{{"456", "Office", {}}}));
    // With the second callable returning false, the third is never called.
    EXPECT_EQ(presenceQueries, 0);  // not registered
}
