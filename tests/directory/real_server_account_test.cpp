// The account service and the address book end to end against a real
// corvane-server (accounts confirmed automatically) over TLS.
#include <gtest/gtest.h>

#include <QCoroTask>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <memory>

#include "app/directory/address_book.h"
#include "app/directory/auth_service.h"
#include "app/directory/book_store.h"
#include "real_server.h"

using namespace corvane;
using corvane::test::RealServer;

namespace {

// Long enough to pass registration, unlike "short", which is refused as weak.
constexpr const char* kPassword = "correct horse battery";

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An installation's data folder with its account client and local book.
struct Installation {
    // The members are declared data, auth, store, book. Each one is therefore built after the
    // members it is given.
    explicit Installation(const ServerConfig& config)
        : auth(config.accountBaseUrl, config.tls(), data.path()) {}

    QTemporaryDir data;
    AuthService auth;
    BookStore store{data.path()};
    AddressBook book{auth, store, {}};

    QString tokenFile() const { return data.path() + "/auth_token.txt"; }
    QList<SavedHost> serverBook() {
        // A failed listing becomes a single "failed" entry, so it can never equal an expected
        // book.
        return QCoro::waitFor(auth.bookList()).value_or(QList<SavedHost>{{"failed", "", {}}});
    }
};

// Entries without their server numbers, for comparing contents.
QList<SavedHost> withoutNumbers(QList<SavedHost> hosts) {
    for (SavedHost& host : hosts) {
        // Server numbers are assigned by the server and can't be predicted, so they are cleared
        // before contents are compared.
        host.serverId.reset();
    }
    return hosts;
}

// One server for the whole suite; every test signs up its own addresses.
class RealAccounts : public ::testing::Test {
protected:
    // One server serves the whole suite, and accounts persist across tests, so each test registers
    // its own addresses.
    static void SetUpTestSuite() { server_ = std::make_unique<RealServer>(); }
    static void TearDownTestSuite() { server_.reset(); }

    static ServerConfig config() { return server_->config(); }
    static void signUp(const QString& email) {
        Installation setup(config());
        // Inside a void helper, a fatal assertion only returns from signUp; the calling test keeps
        // running.
        ASSERT_EQ(QCoro::waitFor(setup.auth.registerAccount(email, kPassword, "en")), std::nullopt);
    }

    static std::unique_ptr<RealServer> server_;
};

std::unique_ptr<RealServer> RealAccounts::server_;

// The account server's address on a loopback port that nothing listens on.
ServerConfig unreachable(ServerConfig config) {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // Only the account URL changes; the TLS settings stay those of the real server.
    config.accountBaseUrl = QString("https://127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    return config;
}

}  // namespace

TEST_F(RealAccounts, RegisterSignInRestoreAndSignOut) {
    Installation first(config());
    // The address is registered with surrounding spaces and later logged in with different
    // spacing. The trimmed form is what email() returns.
    ASSERT_EQ(QCoro::waitFor(first.auth.registerAccount("  flow@example.test ", kPassword, "de")),
              std::nullopt);
    EXPECT_FALSE(first.auth.signedIn());  // registration does not sign in

    ASSERT_EQ(QCoro::waitFor(first.auth.login(" flow@example.test", kPassword)), std::nullopt);
    EXPECT_TRUE(first.auth.signedIn());
    EXPECT_EQ(first.auth.email(), QString("flow@example.test"));
    ASSERT_TRUE(QFile::exists(first.tokenFile()));

    // The next start signs in again with the stored token.
    {
        // A second client on the same data folder signs in from the stored token alone.
        AuthService restored(config().accountBaseUrl, config().tls(), first.data.path());
        QCoro::waitFor(restored.restore());
        EXPECT_TRUE(restored.signedIn());
        EXPECT_EQ(restored.email(), QString("flow@example.test"));
    }

    // The copy is taken before logout, because logout deletes the file.
    QFile stored(first.tokenFile());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray copy = stored.readAll();
    stored.close();
    QCoro::waitFor(first.auth.logout());
    EXPECT_FALSE(first.auth.signedIn());
    EXPECT_FALSE(first.auth.email());
    EXPECT_FALSE(QFile::exists(first.tokenFile()));
    AuthService afterLogout(config().accountBaseUrl, config().tls(), first.data.path());
    QCoro::waitFor(afterLogout.restore());
    EXPECT_FALSE(afterLogout.signedIn());
    // The server revoked the token: a copy of the file kept from before is worthless.
    ASSERT_TRUE(stored.open(QIODevice::WriteOnly));
    stored.write(copy);
    stored.close();
    AuthService withCopy(config().accountBaseUrl, config().tls(), first.data.path());
    QCoro::waitFor(withCopy.restore());
    EXPECT_FALSE(withCopy.signedIn());
}

TEST_F(RealAccounts, FailuresComeBackAsTheServersErrorCodes) {
    // The later registration cases depend on this account existing, and "TAKEN" in capitals shows
    // the address is matched without case.
    signUp("taken@example.test");
    enum class Op { registration, login };
    struct Case {
        Op op;
        QString email;
        QString password;
        bool reachable;
        QString expected;
    };
    const Case cases[] = {
        {Op::registration, "taken@example.test", kPassword, true, "taken"},
        {Op::registration, "TAKEN@example.test", kPassword, true, "taken"},
        {Op::registration, "weak@example.test", "short", true, "weak"},
        {Op::registration, "not-an-address", kPassword, true, "bad_email"},
        {Op::registration, "fresh@example.test", kPassword, false, "network"},
        {Op::login, "taken@example.test", "wrong password", true, "bad_creds"},
        {Op::login, "nobody@example.test", kPassword, true, "bad_creds"},
        {Op::login, "taken@example.test", kPassword, false, "network"},
    };
    for (const Case& c : cases) {
        // Each case gets its own Installation and directory. A failure must neither sign in nor
        // leave a token file.
        Installation setup(c.reachable ? config() : unreachable(config()));
        const auto result = QCoro::waitFor(
            c.op == Op::login ? setup.auth.login(c.email, c.password)
                              : setup.auth.registerAccount(c.email, c.password, "en"));
        EXPECT_EQ(result, c.expected) << c.email.toStdString() << " " << c.expected.toStdString();
        EXPECT_FALSE(setup.auth.signedIn());
        EXPECT_FALSE(QFile::exists(setup.tokenFile()));
    }
}

TEST_F(RealAccounts, AnUnreachableServerLeavesTheStoredSignInForTheNextStart) {
    signUp("away@example.test");
    Installation setup(config());
    ASSERT_EQ(QCoro::waitFor(setup.auth.login("away@example.test", kPassword)), std::nullopt);
    const QByteArray token = readAll(setup.tokenFile());
    ASSERT_FALSE(token.isEmpty());

    // Restoring against an unreachable server gives signed out, keeps the token file
    // byte-identical and gives no book. A later restore against the live server then signs in.
    AuthService offline(unreachable(config()).accountBaseUrl, config().tls(), setup.data.path());
    QCoro::waitFor(offline.restore());
    EXPECT_FALSE(offline.signedIn());
    EXPECT_EQ(readAll(setup.tokenFile()), token);
    EXPECT_FALSE(QCoro::waitFor(offline.bookList()));

    AuthService online(config().accountBaseUrl, config().tls(), setup.data.path());
    QCoro::waitFor(online.restore());
    EXPECT_TRUE(online.signedIn());
}

TEST_F(RealAccounts, BookFollowsTheAccountAndTheMergeMovesTheLocalBook) {
    signUp("book@example.test");
    Installation setup(config());
    setup.store.save(
        {{"111111111", "one", {}}, {"222222222", "two", {}}, {"333333333", "three", {}}});
    ASSERT_EQ(QCoro::waitFor(setup.auth.login("book@example.test", kPassword)), std::nullopt);
    // The server already holds 222222222 under another name before the merge.
    ASSERT_TRUE(QCoro::waitFor(setup.auth.bookAdd("server two", "222222222")));

    QCoro::waitFor(setup.book._mergeLocalBookToServer());
    // The merge keeps the server's name for the shared id and appends 111111111 and 333333333 in
    // local order. The local file is then emptied to "[]".
    EXPECT_EQ(withoutNumbers(setup.serverBook()), (QList<SavedHost>{{"222222222", "server two", {}},
                                                                    {"111111111", "one", {}},
                                                                    {"333333333", "three", {}}}));
    EXPECT_EQ(readAll(setup.data.path() + "/address_book.json"), "[]");

    // Signed in, the book is the server's, with its entry numbers.
    QCoro::waitFor(setup.book._loadBook());
    ASSERT_EQ(setup.book.hosts().size(), 3);
    for (const SavedHost& host : setup.book.hosts()) {
        EXPECT_TRUE(host.serverId.has_value()) << host.id.toStdString();
    }
    // An empty name takes the device id as the name, and the new entry goes to the end.
    QCoro::waitFor(setup.book._addToBook("", "444444444"));
    EXPECT_EQ(setup.book.hosts().last().id, "444444444");
    EXPECT_EQ(setup.book.hosts().last().name, "444444444");
    QCoro::waitFor(setup.book._removeFromBook(setup.book.hosts().first()));
    EXPECT_EQ(
        withoutNumbers(setup.book.hosts()),
        (QList<SavedHost>{
            {"111111111", "one", {}}, {"333333333", "three", {}}, {"444444444", "444444444", {}}}));
    // Compared with server numbers included: the in-memory book and the server's listing agree
    // exactly.
    EXPECT_EQ(setup.serverBook(), setup.book.hosts());

    // Signed out, the book is the local file again (emptied by the merge),
    // and what is added then stays local.
    QCoro::waitFor(setup.auth.logout());
    QCoro::waitFor(setup.book._loadBook());
    // After logout the book is the local file, which the merge left empty.
    EXPECT_TRUE(setup.book.hosts().isEmpty());
    QCoro::waitFor(setup.book._addToBook("local", "555555555"));
    EXPECT_EQ(setup.store.load(), (QList<SavedHost>{{"555555555", "local", {}}}));
    ASSERT_EQ(QCoro::waitFor(setup.auth.login("book@example.test", kPassword)), std::nullopt);
    // Logging in by itself does not move 555555555 to the server, which still holds three entries.
    EXPECT_EQ(setup.serverBook().size(), 3);
}

TEST_F(RealAccounts, FeedbackIsTakenSignedInOrOut) {
    signUp("feedback@example.test");
    Installation setup(config());
    EXPECT_TRUE(QCoro::waitFor(setup.auth.sendFeedback("bug", "The tray icon vanishes.")));
    ASSERT_EQ(QCoro::waitFor(setup.auth.login("feedback@example.test", kPassword)), std::nullopt);
    EXPECT_TRUE(QCoro::waitFor(setup.auth.sendFeedback("idea", "Dark theme, please.")));
    // "bug" and "idea" are accepted report kinds; "rant" is refused even when signed in.
    EXPECT_FALSE(QCoro::waitFor(setup.auth.sendFeedback("rant", "Not a kind of report.")));
    Installation offline(unreachable(config()));
    EXPECT_FALSE(QCoro::waitFor(offline.auth.sendFeedback("bug", "x")));
}

TEST(RealAccountsFullBook, MergeKeepsTheEntriesTheServerRefused) {
    // This uses a separate server with a two-entry book limit, not the suite's shared one.
    RealServer server({"--book-limit", "2"});
    const ServerConfig config = server.config();
    Installation setup(config);
    ASSERT_EQ(QCoro::waitFor(setup.auth.registerAccount("full@example.test", kPassword, "en")),
              std::nullopt);
    ASSERT_EQ(QCoro::waitFor(setup.auth.login("full@example.test", kPassword)), std::nullopt);
    setup.store.save(
        {{"111111111", "one", {}}, {"222222222", "two", {}}, {"333333333", "three", {}}});

    QCoro::waitFor(setup.book._mergeLocalBookToServer());
    // The two entries that fit are added in local order, and the refused third stays in the local
    // file.
    EXPECT_EQ(withoutNumbers(setup.serverBook()),
              (QList<SavedHost>{{"111111111", "one", {}}, {"222222222", "two", {}}}));
    EXPECT_EQ(setup.store.load(), (QList<SavedHost>{{"333333333", "three", {}}}));

    // With the server gone, a merge changes nothing locally.
    server.server.stop();
    // With the server stopped, the merge can't list the book and changes nothing locally.
    QCoro::waitFor(setup.book._mergeLocalBookToServer());
    EXPECT_EQ(setup.store.load(), (QList<SavedHost>{{"333333333", "three", {}}}));
}
