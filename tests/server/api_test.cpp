// Contract of the REST interface under /api (and /healthz, /metrics,
// /updates), against the real server process over HTTPS.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "clients.h"
#include "test_server.h"

namespace corvane::test {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Every request sends a JSON Content-Type, even when there is no body. A null `body`, which is the
// default, is sent as an empty string rather than the text `null`.
HttpResult call(const TestServer& s, const std::string& method, const std::string& target, const Json& body = nullptr,
                const std::string& token = {}) {
    std::map<std::string, std::string> headers = {{"Content-Type", "application/json"}};
    if (!token.empty()) {
        headers["Authorization"] = "Bearer " + token;
    }
    // The bearer token is added only when one is given, so a call without a token reaches the
    // server with no Authorization header at all.
    return httpsRequest(s.port(), s.caFile(), method, target, body.is_null() ? std::string() : body.dump(), headers);
}

// Passing false for allow_exceptions makes a body that is not JSON come back as a discarded value
// instead of throwing at parse time.
Json bodyOf(const HttpResult& r) { return Json::parse(r.body, nullptr, false); }

// Registers (auto-verified) and signs in; returns the token.
std::string signUp(const TestServer& s, const std::string& email, const std::string& password = "correct horse") {
    // EXPECT rather than ASSERT lets the login below still run and report its own status if
    // registration fails.
    EXPECT_EQ(call(s, "POST", "/api/register", {{"email", email}, {"password", password}, {"lang", "en"}}).status,
              200);
    const auto login = call(s, "POST", "/api/login", {{"email", email}, {"password", password}});
    EXPECT_EQ(login.status, 200) << login.body;
    // The token is read from the login reply. A reply without a string `token` makes the `get`
    // call throw.
    return bodyOf(login)["token"].get<std::string>();
}

// Sends `count` requests at once; their statuses.
std::vector<int> inParallel(int count, const std::function<int()>& request) {
    // The vector is sized up front, so each thread writes only its own slot and nothing
    // reallocates while threads run.
    std::vector<int> statuses(static_cast<size_t>(count));
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        // Everything is captured by reference, which is sound only because every thread is joined
        // before `statuses` is returned or `request` goes out of scope.
        threads.emplace_back([&, i] { statuses[static_cast<size_t>(i)] = request(); });
    }
    for (auto& t : threads) {
        t.join();
    }
    return statuses;
}

// Opens the server's database file in its data directory and runs the given SQL against it.
// Callers stop the server first and restart it afterwards, so the change is seen when the server
// starts again.
void setUnverified(const TestServer& s, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((s.dataDir() + "/corvane.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// One server process is shared by every ApiTest case, so data builds up across them. Each case
// therefore uses its own email addresses.
class ApiTest : public ::testing::Test {
protected:
    // The registration limit is raised to 1000 so that the many sign-ups across the shared suite
    // are not throttled.
    static void SetUpTestSuite() { server_ = new TestServer({"--register-limit", "1000"}); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static TestServer* server_;
};

TestServer* ApiTest::server_ = nullptr;

// The cases run in order against the shared server. "same address again" is refused only because
// "fresh account" registered that address first.
TEST_F(ApiTest, RegisterAnswersEachErrorCode) {
    struct Case {
        const char* name;
        Json body;
        int status;
        const char* error;  // nullptr: success
    };
    const Case cases[] = {
        {"fresh account", {{"email", "reg@example.org"}, {"password", "12345678"}, {"lang", "ru"}}, 200, nullptr},
        {"same address again", {{"email", "reg@example.org"}, {"password", "12345678"}}, 409, "taken"},
        {"same address other case", {{"email", " REG@Example.org "}, {"password", "12345678"}}, 409, "taken"},
        {"seven characters", {{"email", "weak@example.org"}, {"password", "1234567"}}, 400, "weak"},
        {"eight non-ASCII characters", {{"email", "utf@example.org"}, {"password", "пароль12"}}, 200, nullptr},
        {"no at sign", {{"email", "nobody.example.org"}, {"password", "12345678"}}, 400, "bad_email"},
        {"no domain dot", {{"email", "a@localhost"}, {"password", "12345678"}}, 400, "bad_email"},
        {"blank inside", {{"email", "a b@example.org"}, {"password", "12345678"}}, 400, "bad_email"},
        {"no password", {{"email", "x@example.org"}}, 400, "bad_request"},
        {"password not text", {{"email", "x@example.org"}, {"password", 12345678}}, 400, "bad_request"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        const auto r = call(*server_, "POST", "/api/register", tc.body);
        EXPECT_EQ(r.status, tc.status) << r.body;
        if (tc.error) {
            EXPECT_EQ(bodyOf(r)["error"], tc.error);
        }
    }
    // This goes straight to httpsRequest, because `call` only ever sends well-formed JSON. The
    // truncated body here has no Content-Type header either.
    const auto notJson = httpsRequest(server_->port(), server_->caFile(), "POST", "/api/register", "{\"email\":");
    EXPECT_EQ(notJson.status, 400);
}

TEST_F(ApiTest, LoginGivesTokenAndDoesNotTellUnknownFromWrong) {
    signUp(*server_, "login@example.org", "right password");
    // The address is sent with leading blanks and capitals, yet the reply gives it back trimmed
    // and lower-cased.
    const auto ok = call(*server_, "POST", "/api/login", {{"email", "  Login@Example.org"}, {"password", "right password"}});
    ASSERT_EQ(ok.status, 200);
    EXPECT_EQ(bodyOf(ok)["email"], "login@example.org");
    EXPECT_GE(bodyOf(ok)["token"].get<std::string>().size(), 43u);

    const auto wrong = call(*server_, "POST", "/api/login", {{"email", "login@example.org"}, {"password", "wrong one"}});
    const auto unknown = call(*server_, "POST", "/api/login", {{"email", "ghost@example.org"}, {"password", "x"}});
    const auto invalid = call(*server_, "POST", "/api/login", {{"email", "not an address"}, {"password", "x"}});
    // A wrong password, an unknown account and an invalid address must all give byte-identical 401
    // bodies, so a caller cannot learn whether an address is registered.
    for (const auto* r : {&wrong, &unknown, &invalid}) {
        EXPECT_EQ(r->status, 401);
        EXPECT_EQ(r->body, wrong.body);
    }
    EXPECT_EQ(bodyOf(wrong), (Json{{"error", "bad_creds"}}));
}

TEST_F(ApiTest, MeAnswersOnlyForAValidToken) {
    const std::string token = signUp(*server_, "me@example.org");
    const auto me = call(*server_, "GET", "/api/me", nullptr, token);
    EXPECT_EQ(me.status, 200);
    EXPECT_EQ(bodyOf(me)["email"], "me@example.org");
    EXPECT_EQ(call(*server_, "GET", "/api/me").status, 401);
    EXPECT_EQ(call(*server_, "GET", "/api/me", nullptr, token + "x").status, 401);
    // A token sent without the "Bearer " prefix is refused just like no token at all.
    EXPECT_EQ(httpsRequest(server_->port(), server_->caFile(), "GET", "/api/me", "", {{"Authorization", token}}).status,
              401);
}

TEST_F(ApiTest, BookEntriesBelongToOneAccount) {
    const std::string alice = signUp(*server_, "alice@example.org");
    const std::string bob = signUp(*server_, "bob@example.org");

    // The entries below are read back in the order they were added. Index 0 is "Office" and index
    // 1 is the one added with a null name.
    EXPECT_EQ(call(*server_, "POST", "/api/book/add", {{"name", "Office"}, {"deviceId", "123456789"}}, alice).status,
              200);
    EXPECT_EQ(call(*server_, "POST", "/api/book/add", {{"name", nullptr}, {"deviceId", "223456789"}}, alice).status,
              200);
    EXPECT_EQ(call(*server_, "POST", "/api/book/add", {{"name", "Bob's"}, {"deviceId", "323456789"}}, bob).status, 200);

    const Json aliceBook = bodyOf(call(*server_, "GET", "/api/book", nullptr, alice));
    ASSERT_EQ(aliceBook["hosts"].size(), 2u);
    EXPECT_EQ(aliceBook["hosts"][0]["deviceId"], "123456789");
    EXPECT_EQ(aliceBook["hosts"][0]["name"], "Office");
    EXPECT_TRUE(aliceBook["hosts"][0]["id"].is_number_integer());
    // A null name is stored and returned as an empty string, not as JSON null.
    EXPECT_EQ(aliceBook["hosts"][1]["name"], "");

    const Json bobBook = bodyOf(call(*server_, "GET", "/api/book", nullptr, bob));
    ASSERT_EQ(bobBook["hosts"].size(), 1u);
    const auto aliceEntry = aliceBook["hosts"][0]["id"].get<int64_t>();

    // Bob cannot delete Alice's entry; Alice can.
    EXPECT_EQ(call(*server_, "POST", "/api/book/delete", {{"id", aliceEntry}}, bob).status, 404);
    EXPECT_EQ(bodyOf(call(*server_, "GET", "/api/book", nullptr, alice))["hosts"].size(), 2u);
    EXPECT_EQ(call(*server_, "POST", "/api/book/delete", {{"id", aliceEntry}}, alice).status, 200);
    EXPECT_EQ(bodyOf(call(*server_, "GET", "/api/book", nullptr, alice))["hosts"].size(), 1u);

    EXPECT_EQ(call(*server_, "GET", "/api/book").status, 401);
    // The missing token is refused with 401 before the body is checked. The next line shows that a
    // signed-in add without deviceId gets 400.
    EXPECT_EQ(call(*server_, "POST", "/api/book/add", {{"deviceId", "1"}}).status, 401);
    EXPECT_EQ(call(*server_, "POST", "/api/book/add", {{"name", "no device"}}, alice).status, 400);
    // An id sent as a string is rejected even though it holds digits.
    EXPECT_EQ(call(*server_, "POST", "/api/book/delete", {{"id", "7"}}, alice).status, 400);
}

TEST_F(ApiTest, FeedbackIsTakenSignedInOrNot) {
    const std::string token = signUp(*server_, "fb@example.org");
    EXPECT_EQ(call(*server_, "POST", "/api/feedback", {{"type", "bug"}, {"message", "crash"}}, token).status, 200);
    EXPECT_EQ(call(*server_, "POST", "/api/feedback", {{"type", "idea"}, {"message", "dark mode"}}).status, 200);
    // Only known feedback types are taken, and a message of only blanks counts as empty.
    EXPECT_EQ(call(*server_, "POST", "/api/feedback", {{"type", "rant"}, {"message", "x"}}).status, 400);
    EXPECT_EQ(call(*server_, "POST", "/api/feedback", {{"type", "bug"}, {"message", "  "}}).status, 400);
}

// The shared suite server is started without a TURN host, so the list holds a single STUN entry.
TEST_F(ApiTest, TurnWithoutTurnHostGivesStunOnly) {
    const auto r = call(*server_, "GET", "/api/turn");
    ASSERT_EQ(r.status, 200);
    const Json servers = bodyOf(r)["iceServers"];
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_TRUE(servers[0]["urls"].get<std::string>().starts_with("stun:"));
}

TEST_F(ApiTest, VersionWithoutManifestIsNotFound) { EXPECT_EQ(call(*server_, "GET", "/api/version").status, 404); }

TEST_F(ApiTest, PlainRoutesAndHttpErrors) {
    EXPECT_EQ(call(*server_, "GET", "/healthz").status, 200);
    EXPECT_EQ(call(*server_, "GET", "/api/nothing").status, 404);
    EXPECT_EQ(call(*server_, "GET", "/").status, 404);
    const auto wrongMethod = call(*server_, "GET", "/api/login");
    EXPECT_EQ(wrongMethod.status, 405);
    // Header names are looked up in lower case, and the 405 reply names the one method the route
    // accepts.
    EXPECT_EQ(wrongMethod.headers.at("allow"), "POST");
    EXPECT_EQ(call(*server_, "POST", "/api/me").status, 405);
    // A 100 KiB body is refused with 413, whatever its content, since it is not JSON at all.
    const auto large = httpsRequest(server_->port(), server_->caFile(), "POST", "/api/feedback",
                                    std::string(100 * 1024, 'x'), {{"Content-Type", "application/json"}});
    EXPECT_EQ(large.status, 413);
    const auto metrics = call(*server_, "GET", "/metrics");
    EXPECT_EQ(metrics.status, 200);
    // Each name carries its trailing space, so a hit means the exact metric followed by its value,
    // not a longer name that merely shares the prefix.
    for (const char* name : {"corvane_connections ", "corvane_registrations_total ", "corvane_messages_relayed_total ",
                             "corvane_messages_dropped_total ", "corvane_http_requests_total{status=\"200\"} "}) {
        EXPECT_NE(metrics.body.find(name), std::string::npos) << name;
    }
}

TEST(ApiTokens, ExpiredTokenIsRefused) {
    // With a one-second lifetime, the 2.5 s sleep leaves margin for the token to be past expiry on
    // a slow machine.
    TestServer server({"--token-ttl", "1"});
    const std::string token = signUp(server, "short@example.org");
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(call(server, "GET", "/api/me", nullptr, token).status, 401);
    EXPECT_EQ(call(server, "GET", "/api/book", nullptr, token).status, 401);
}

TEST(ApiTokens, TokensSurviveARestartAndAreStoredHashed) {
    TestServer server;
    const std::string token = signUp(server, "persist@example.org");
    // The token still works after a restart, so sessions are kept in the database, not only in
    // memory.
    server.restart();
    EXPECT_EQ(call(server, "GET", "/api/me", nullptr, token).status, 200);
    server.stop();
    // The server is stopped first so the file is read whole. A search for the raw token text must
    // find nothing.
    std::ifstream db(server.dataDir() + "/corvane.db", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(db)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(token), std::string::npos) << "the bearer token is stored in the clear";
}

TEST(ApiThrottle, LoginFailuresBlockTheAddressThenTheCorrectPasswordToo) {
    TestServer server({"--login-limit", "3"});
    signUp(server, "victim@example.org", "the real one");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(call(server, "POST", "/api/login", {{"email", "victim@example.org"}, {"password", "guess"}}).status,
                  401);
    }
    // After three failed guesses, even the right password gets 429 with "throttled".
    const auto blocked = call(server, "POST", "/api/login", {{"email", "victim@example.org"}, {"password", "the real one"}});
    EXPECT_EQ(blocked.status, 429);
    EXPECT_EQ(bodyOf(blocked)["error"], "throttled");
}

TEST(ApiThrottle, LoginFailuresFromOneAddressBlockThatClient) {
    TestServer server({"--login-ip-limit", "3"});
    // Each attempt uses a different, unregistered address. Only the common client address links
    // them, so the fourth attempt is blocked per client rather than per account.
    for (int i = 0; i < 3; ++i) {
        const std::string email = "nobody" + std::to_string(i) + "@example.org";
        EXPECT_EQ(call(server, "POST", "/api/login", {{"email", email}, {"password", "x"}}).status, 401);
    }
    EXPECT_EQ(call(server, "POST", "/api/login", {{"email", "other@example.org"}, {"password", "x"}}).status, 429);
}

TEST(ApiThrottle, ParallelWrongLoginsPassOnlyUpToTheLimit) {
    TestServer server({"--login-limit", "3"});
    signUp(server, "target@example.org", "the real one");
    // Twelve concurrent wrong logins against a limit of 3 must give exactly 3 answers of 401 and 9
    // of 429. A looser count would let more than three guesses through under concurrency.
    const auto statuses = inParallel(12, [&] {
        return call(server, "POST", "/api/login", {{"email", "target@example.org"}, {"password", "guess"}}).status;
    });
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 401), 3);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 429), 9);
}

TEST(ApiThrottle, FullHashingQueueAnswersBusyAndRecovers) {
    // One hashing thread with a queue of one forces overflow. The login limits are raised to 1000
    // so throttling cannot explain a 503.
    TestServer server({"--hash-threads", "1", "--hash-queue", "1", "--login-limit", "1000", "--login-ip-limit", "1000"});
    signUp(server, "burst@example.org", "right password");
    const auto statuses = inParallel(8, [&] {
        return call(server, "POST", "/api/login", {{"email", "burst@example.org"}, {"password", "wrong"}}).status;
    });
    // Of 8 concurrent logins, at least one must be turned away as busy and at least one must get
    // through to a real password check.
    EXPECT_GE(std::count(statuses.begin(), statuses.end(), 503), 1);
    EXPECT_GE(std::count(statuses.begin(), statuses.end(), 401), 1);
    // Requests refused with 503 must not count as failed logins, so the right password still
    // succeeds straight after the burst.
    const auto busy = call(server, "POST", "/api/login", {{"email", "burst@example.org"}, {"password", "right password"}});
    EXPECT_EQ(busy.status, 200) << "a refused burst must not block the address";
}

TEST(ApiTokens, SignOutRevokesOnlyThatToken) {
    TestServer server;
    const std::string first = signUp(server, "leave@example.org");
    // A second login for the same account gives a separate token, which must outlive the
    // revocation of the first.
    const auto second = bodyOf(call(server, "POST", "/api/login", {{"email", "leave@example.org"}, {"password", "correct horse"}}));
    EXPECT_EQ(call(server, "POST", "/api/logout", nullptr, first).status, 200);
    EXPECT_EQ(call(server, "GET", "/api/me", nullptr, first).status, 401);
    EXPECT_EQ(call(server, "GET", "/api/me", nullptr, second["token"].get<std::string>()).status, 200);
    EXPECT_EQ(call(server, "POST", "/api/logout").status, 401);
    // Logout accepts only POST, even with a valid token.
    EXPECT_EQ(call(server, "GET", "/api/logout", nullptr, first).status, 405);
}

TEST(ApiVerification, NewRegistrationReplacesAnUnconfirmedAccount) {
    TestServer server;
    signUp(server, "squatted@example.org", "squatter password");
    signUp(server, "owned@example.org", "owner password");
    server.stop();
    // The first account is marked unconfirmed while the second stays confirmed, to test both sides
    // of taking over an address.
    setUnverified(server, "UPDATE users SET verified = 0 WHERE email = 'squatted@example.org'");
    server.restart();
    const Json owner = {{"email", "squatted@example.org"}, {"password", "owner password"}};
    EXPECT_EQ(call(server, "POST", "/api/register", owner).status, 200);
    // The new registration has replaced the old record, so the owner's password works and the
    // previous holder's password is refused.
    EXPECT_EQ(call(server, "POST", "/api/login", owner).status, 200);
    const auto old = call(server, "POST", "/api/login", {{"email", "squatted@example.org"}, {"password", "squatter password"}});
    EXPECT_EQ(bodyOf(old)["error"], "bad_creds");
    const auto confirmed = call(server, "POST", "/api/register", {{"email", "owned@example.org"}, {"password", "12345678"}});
    EXPECT_EQ(bodyOf(confirmed)["error"], "taken") << "a confirmed account keeps its address";
}

TEST(ApiVerification, UnconfirmedAccountsExpireConfirmedOnesStay) {
    TestServer server({"--unverified-ttl", "3600"});
    signUp(server, "stale@example.org", "stale password");
    signUp(server, "old@example.org", "old password");
    signUp(server, "fresh@example.org", "fresh password");
    server.stop();
    // The two SQL steps give three states with a TTL of 3600 s. "stale" is 7200 s old and
    // unconfirmed, "old" is 7200 s old but confirmed, and "fresh" is new but unconfirmed.
    setUnverified(server, "UPDATE users SET created_at = created_at - 7200 WHERE email != 'fresh@example.org'");
    setUnverified(server, "UPDATE users SET verified = 0 WHERE email != 'old@example.org'");
    server.restart();
    std::string stale;
    // Removal may happen some time after the restart, so this polls up to 50 × 100 ms = 5 s.
    // `value` returns "" while the reply carries no error.
    for (int i = 0; i < 50; ++i) {
        stale = bodyOf(call(server, "POST", "/api/login", {{"email", "stale@example.org"}, {"password", "stale password"}}))
                    .value("error", "");
        if (stale == "bad_creds") {
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(stale, "bad_creds") << "the stale unconfirmed account was not removed";
    EXPECT_EQ(call(server, "POST", "/api/login", {{"email", "old@example.org"}, {"password", "old password"}}).status, 200);
    const auto fresh = call(server, "POST", "/api/login", {{"email", "fresh@example.org"}, {"password", "fresh password"}});
    // A recent unconfirmed account is kept but cannot sign in yet.
    EXPECT_EQ(bodyOf(fresh)["error"], "not_verified");
}

TEST(ApiVerification, UnconfirmedAccountGetsNotVerifiedOnlyWithTheRightPassword) {
    TestServer server;
    signUp(server, "pending@example.org", "good password");
    server.stop();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((server.dataDir() + "/corvane.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE users SET verified = 0", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    server.restart();
    const auto right = call(server, "POST", "/api/login", {{"email", "pending@example.org"}, {"password", "good password"}});
    // "not_verified" is shown only after the password matches. A wrong password gets the same
    // "bad_creds" as any other failure.
    EXPECT_EQ(bodyOf(right)["error"], "not_verified");
    const auto wrong = call(server, "POST", "/api/login", {{"email", "pending@example.org"}, {"password", "bad password"}});
    EXPECT_EQ(bodyOf(wrong)["error"], "bad_creds");
}

TEST(ApiVerification, WithoutMailOrAutoVerifyRegistrationIsRefused) {
    // Registration is refused with 503 when neither auto-verification nor mail is available.
    TestServer server({"--no-auto-verify"});
    const auto r = call(server, "POST", "/api/register", {{"email", "m@example.org"}, {"password", "12345678"}});
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(bodyOf(r)["error"], "mail_unavailable");
}

// Computes the HMAC-SHA1 of `data` under `key` and returns it as standard Base64. It is used to
// check TURN credentials on the client side.
std::string base64HmacSha1(const std::string& key, const std::string& data) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), mac, &length);
    // Base64 needs 4 characters per 3 input bytes, rounded up, plus room for the terminating NUL
    // that EVP_EncodeBlock writes. For SHA-1's 20 bytes that is 4 × 7 + 1 = 29.
    std::string out(4 * ((length + 2) / 3) + 1, '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), mac, static_cast<int>(length));
    // Drops the NUL, leaving the 28 Base64 characters.
    out.resize(out.size() - 1);
    return out;
}

TEST(ApiTurn, TurnCredentialsFollowTheSharedSecretScheme) {
    TestServer server({"--turn-host", "turn.example.org", "--turn-secret", "s3cret", "--turn-ttl", "3600"});
    const auto r = call(server, "GET", "/api/turn");
    ASSERT_EQ(r.status, 200);
    const Json servers = bodyOf(r)["iceServers"];
    int turnEntries = 0;
    for (const auto& entry : servers) {
        // Entries whose URL starts with "stun:" are checked and skipped. All others are counted as
        // TURN entries.
        const std::string url = entry["urls"];
        if (url.starts_with("stun:")) {
            EXPECT_EQ(url, "stun:turn.example.org:3478");
            continue;
        }
        ++turnEntries;
        EXPECT_TRUE(url.starts_with("turn:turn.example.org:3478")) << url;
        const std::string username = entry["username"];
        const auto colon = username.find(':');
        ASSERT_NE(colon, std::string::npos);
        // The username begins with its expiry in Unix seconds before the first colon. The expiry
        // must lie in the future and at most the configured 3600 s ahead, with 5 s of slack.
        const long long expiry = std::stoll(username.substr(0, colon));
        EXPECT_GT(expiry, static_cast<long long>(std::time(nullptr)));
        EXPECT_LE(expiry, static_cast<long long>(std::time(nullptr)) + 3600 + 5);
        // The credential must be Base64(HMAC-SHA1(secret, username)) so that a TURN server sharing
        // the secret can check it without asking this server.
        EXPECT_EQ(entry["credential"], base64HmacSha1("s3cret", username));
    }
    // Two TURN entries are expected beside the STUN one. The shared secret must never appear in
    // the server log.
    EXPECT_EQ(turnEntries, 2);
    EXPECT_EQ(server.log().find("s3cret"), std::string::npos);
}

TEST(ApiTurn, CredentialsAreRationedPerAddressAndShortLived) {
    TestServer server({"--turn-host", "turn.example.org", "--turn-secret", "s3cret", "--turn-limit", "2"});
    const auto first = call(server, "GET", "/api/turn");
    ASSERT_EQ(first.status, 200);
    // Index 1 assumes the STUN entry comes first, followed by the TURN entries.
    const std::string username = bodyOf(first)["iceServers"][1]["username"];
    const long long expiry = std::stoll(username.substr(0, username.find(':')));
    // No --turn-ttl is given here, so this checks that the default lifetime is at most one hour
    // plus 5 s.
    EXPECT_LE(expiry, static_cast<long long>(std::time(nullptr)) + 3600 + 5) << "default lifetime above an hour";
    EXPECT_EQ(call(server, "GET", "/api/turn").status, 200);
    const auto third = call(server, "GET", "/api/turn");
    // With --turn-limit 2, the third request from the same client is refused as throttled.
    EXPECT_EQ(third.status, 429);
    EXPECT_EQ(bodyOf(third)["error"], "throttled");
}

TEST(ApiMetrics, OnlyAllowedAddressesReadMetrics) {
    {
        // The inner scope shuts this server down before the next one starts. The test client's
        // loopback address lies outside both ranges.
        TestServer elsewhere({"--metrics-allow", "10.0.0.0/8,2001:db8::/32"});
        // Outside the allowed ranges /metrics answers 404, as if it did not exist, while /healthz
        // stays open.
        EXPECT_EQ(call(elsewhere, "GET", "/metrics").status, 404);
        EXPECT_EQ(call(elsewhere, "GET", "/healthz").status, 200);
    }
    TestServer loopbackNet({"--metrics-allow", "127.0.0.0/8"});
    EXPECT_EQ(call(loopbackNet, "GET", "/metrics").status, 200);
    // A value that is not an address range makes server start-up fail, which TestServer reports by
    // throwing.
    EXPECT_THROW(TestServer({"--metrics-allow", "everyone"}), std::runtime_error);
}

TEST(ApiRelease, VersionComesFromTheManifestAndArchivesAreServed) {
    // The process id keeps the folder separate from other test runs on the same machine.
    const auto folder = std::filesystem::temp_directory_path() / ("corvane-release-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const Json record = {{"version", "1.0.59"},
                         {"url", "https://updates.example.org/updates/corvane-1.0.59.zip"},
                         {"sig", "c2lnbmF0dXJl"}};
    std::ofstream(folder / "release.json") << record.dump();
    std::ofstream(folder / "corvane-1.0.59.zip", std::ios::binary) << "PK\x03\x04 archive bytes";
    TestServer server({"--update-manifest", (folder / "release.json").string(), "--update-dir", folder.string()});
    const auto r = call(server, "GET", "/api/version");
    EXPECT_EQ(r.status, 200);
    // The manifest is returned exactly as written, field for field.
    EXPECT_EQ(bodyOf(r), record);

    const auto archive = call(server, "GET", "/updates/corvane-1.0.59.zip");
    EXPECT_EQ(archive.status, 200);
    EXPECT_EQ(archive.body, std::string("PK\x03\x04 archive bytes"));
    // Both the percent-encoded and the plain "../" path must be refused, so only files inside the
    // update folder are served.
    EXPECT_EQ(call(server, "GET", "/updates/..%2Frelease.json").status, 404);
    EXPECT_EQ(call(server, "GET", "/updates/../release.json").status, 404);
    EXPECT_EQ(call(server, "GET", "/updates/missing.zip").status, 404);

    // The manifest is rewritten with a numeric version while the server runs. The next request
    // then answers 503, so the file is read again rather than cached from start-up.
    std::ofstream(folder / "release.json") << "{\"version\": 5}";
    EXPECT_EQ(call(server, "GET", "/api/version").status, 503);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace corvane::test
