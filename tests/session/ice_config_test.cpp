// The ICE list against a local HTTP server: fresh fetch and its log line,
// the six-hour cache, the neutral answers for bad statuses and bodies, the
// failure line for network errors and the fallback STUN entry.
#include "app/session/ice_config.h"
#include "http_stub.h"
#include "tests/webrtc/wait_task.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QTcpServer>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using rtc::test::waitTask;

class IceConfigTest : public ::testing::Test {
protected:
    // The clock lambda returns the fixture's now, which is declared before ice and so already set;
    // tests move time only by adding to now.
    IceConfigTest() : ice([this] { return now; }) {
        ice.setAccountServer(server.base());
        ice.setFallbackStun("stun:fallback.invalid:19302");
    }
    // Waits for the task and gathers every log line it passes; a task that ends without a value
    // becomes an empty object.
    QJsonObject get() { return waitTask(ice.get([this](const QString& l) { log << l; })).value_or(QJsonObject()); }
    static QJsonObject parse(const QByteArray& json) { return QJsonDocument::fromJson(json).object(); }

    std::chrono::steady_clock::time_point now{std::chrono::hours(100)};
    HttpStub server;
    IceConfig ice;
    QStringList log;
};

// One STUN and one TURN entry with credentials and a day's ttl; the first test expects only the
// iceServers key back, so ttl is not carried into the answer.
const QByteArray kTwoServers =
    R"({"iceServers":[{"urls":"stun:stun.example:3478"},{"urls":["turn:turn.example:3478?transport=udp"],"username":"u","credential":"c"}],"ttl":86400})";

TEST_F(IceConfigTest, FetchesCachesForSixHoursThenFetchesAgain) {
    server.body = kTwoServers;
    const QJsonObject first = get();
    EXPECT_EQ(first, QJsonObject({{"iceServers", parse(kTwoServers).value("iceServers")}}));
    EXPECT_EQ(log, QStringList{"Связь: серверов 2, ретранслятор доступен"});
    EXPECT_EQ(server.paths, QStringList{"/api/turn"});

    // One second short of six hours the cached list comes back with no request; at exactly six
    // hours a second request goes out.
    now += 6h - 1s;
    EXPECT_EQ(get(), first);
    EXPECT_EQ(server.paths.size(), 1);
    now += 1s;
    server.body = R"({"iceServers":[{"urls":"stun:other:1"}]})";
    EXPECT_EQ(get().value("iceServers").toArray().size(), 1);
    EXPECT_EQ(server.paths.size(), 2);
    EXPECT_EQ(log.last(), QStringLiteral("Связь: серверов 1, только прямое соединение"));
}

TEST_F(IceConfigTest, RelayCredentialsOfAnHourAreFetchedAgainBeforeTheyExpire) {
    server.body = R"({"iceServers":[{"urls":"turn:turn.example:3478","username":"u","credential":"c"}],"ttl":3600})";
    get();
    // With a ttl of 3600 s the list is still served at 55 min minus 1 s and is fetched again at 55
    // min.
    now += 55min - 1s;
    get();
    EXPECT_EQ(server.paths.size(), 1);
    now += 1s;
    get();
    EXPECT_EQ(server.paths.size(), 2);
}

TEST_F(IceConfigTest, BadStatusOrBodyGivesLastListOrFallbackWithoutLog) {
    const QJsonObject fallback = parse(R"({"iceServers":[{"urls":"stun:fallback.invalid:19302"}]})");
    // Status 500 with a good body, a non-object body, an empty list and a list given as a string
    // each yield the fallback and no log line.
    for (const auto& [status, body] : {std::pair{500, QByteArray(kTwoServers)}, std::pair{200, QByteArray("[1]")},
                                       std::pair{200, QByteArray(R"({"iceServers":[]})")},
                                       std::pair{200, QByteArray(R"({"iceServers":"stun:x"})")}}) {
        server.status = status;
        server.body = body;
        EXPECT_EQ(get(), fallback) << status << body.constData();
    }
    EXPECT_TRUE(log.isEmpty());

    server.status = 200;
    server.body = kTwoServers;
    const QJsonObject fetched = get();
    // Seven hours make the cache stale, so the next get asks again; the 503 then yields the last
    // fetched list rather than the fallback.
    now += 7h;
    server.status = 503;
    EXPECT_EQ(get(), fetched);
}

TEST_F(IceConfigTest, BrokenJsonAndNetworkFailuresAreLogged) {
    // Unparseable JSON, unlike the bad bodies above, is logged, and the answer is the single
    // fallback entry.
    server.body = "{not json";
    EXPECT_EQ(get().value("iceServers").toArray().size(), 1);
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith("Связь: список серверов не получен ("));
    EXPECT_TRUE(log[0].endsWith(") — иду напрямую"));

    // Binding and then closing leaves a loopback port with no listener, so the connection is
    // refused.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 port = closed.serverPort();
    closed.close();
    ice.setAccountServer(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
    EXPECT_EQ(get(), ice.fallback());
    EXPECT_EQ(log.size(), 2);
}

TEST_F(IceConfigTest, SilentServerEndsWithinTheRequestLimit) {
    server.silent = true;
    EXPECT_EQ(get(), ice.fallback());
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith("Связь: список серверов не получен ("));
}

// Entry 7 and an entry whose urls is a number are dropped; inside a urls list the number 5 is
// skipped and the strings are kept.
TEST(IceServersFromJson, TakesStringAndListUrlsAndSkipsTheRest) {
    const auto servers = iceServersFromJson(QJsonDocument::fromJson(
        R"({"iceServers":[{"urls":"stun:a:1"},{"urls":["turn:b:2","turns:c:3",5],"username":"u","credential":"p"},7,{"urls":3}]})").object());
    ASSERT_EQ(servers.size(), 2);
    EXPECT_EQ(servers[0].urls, QStringList{"stun:a:1"});
    EXPECT_EQ(servers[1].urls, (QStringList{"turn:b:2", "turns:c:3"}));
    EXPECT_EQ(servers[1].username, "u");
    EXPECT_EQ(servers[1].credential, "p");
}

}  // namespace
}  // namespace corvane::test
