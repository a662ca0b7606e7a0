// Contract of the rendezvous WebSocket "/ws", against the real server process.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <regex>
#include <thread>

#include "clients.h"
#include "test_server.h"

namespace corvane::test {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

class RendezvousTest : public ::testing::Test {
protected:
    // One server process serves every TEST_F in this class, so IDs issued and the restart in one
    // test carry into later ones. A burst of 400 gives headroom for the relay test's 200 signals
    // sent at once.
    static void SetUpTestSuite() { server_ = new TestServer({"--ws-burst", "400"}); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    // Each call opens a new WebSocket to the shared server, checked against the server's CA file.
    std::unique_ptr<WsClient> connect() { return std::make_unique<WsClient>(server_->port(), server_->caFile()); }

    // Sends "register" and returns the "registered" reply.
    static Json registerAs(WsClient& c, const Json& extra = Json::object()) {
        // The caller's extra fields, such as id and key, are merged in by update and overwrite
        // these on equal names.
        Json msg = {{"type", "register"}, {"ver", "1.0.58+58"}, {"plat", "windows"}};
        msg.update(extra);
        c.send(msg.dump());
        const auto reply = c.receive();
        EXPECT_TRUE(reply.has_value()) << "no answer to register";
        // On timeout this returns a null Json, so the caller's field checks fail instead of parse
        // throwing on missing text.
        return reply ? Json::parse(*reply) : Json();
    }

    static Json next(WsClient& c, std::chrono::milliseconds timeout = 5s) {
        const auto text = c.receive(timeout);
        // A null Json on timeout also stands for "no reply" in the equality checks below.
        return text ? Json::parse(*text) : Json();
    }

    // A "presence" round trip: proves the connection is still open and served.
    static Json presence(WsClient& c, const Json& ids) {
        c.send(Json{{"type", "presence"}, {"ids", ids}}.dump());
        return next(c);
    }

    static TestServer* server_;
};

TestServer* RendezvousTest::server_ = nullptr;

TEST_F(RendezvousTest, RegisterWithoutIdIssuesNineDigitIdAndKey) {
    auto c = connect();
    const Json reply = registerAs(*c);
    EXPECT_EQ(reply["type"], "registered");
    ASSERT_TRUE(reply["id"].is_string());
    EXPECT_TRUE(std::regex_match(reply["id"].get<std::string>(), std::regex("[1-9][0-9]{8}")));
    ASSERT_TRUE(reply["key"].is_string());
    // The expected length of 44 comes from 32 bytes, which is 11 base64 groups of 4 characters,
    // including one '=' pad.
    EXPECT_EQ(reply["key"].get<std::string>().size(), 44u);  // base64 of 32 bytes

    auto other = connect();
    EXPECT_NE(registerAs(*other)["id"], reply["id"]);
}

TEST_F(RendezvousTest, ResentIdIsHonouredOnlyWithItsKey) {
    auto first = connect();
    const Json issued = registerAs(*first);
    // Only the issued id and key are kept. Each case below then registers on its own new
    // connection, which closes at the end of its iteration.
    first.reset();

    struct Case {
        const char* name;
        Json extra;
        bool honoured;
    };
    // Only the right key is honoured. A missing key, a wrong one, a number, or the right key on an
    // ID never issued each bring a new ID. A key comes back only when a fresh ID is issued.
    const Case cases[] = {
        {"matching key", {{"id", issued["id"]}, {"key", issued["key"]}}, true},
        {"no key", {{"id", issued["id"]}}, false},
        {"wrong key", {{"id", issued["id"]}, {"key", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="}}, false},
        {"key of a number", {{"id", issued["id"]}, {"key", 12345}}, false},
        {"unknown id", {{"id", "123456789"}, {"key", issued["key"]}}, false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        auto c = connect();
        const Json reply = registerAs(*c, tc.extra);
        if (tc.honoured) {
            EXPECT_EQ(reply["id"], issued["id"]);
            EXPECT_FALSE(reply.contains("key"));
        } else {
            EXPECT_NE(reply["id"], issued["id"]);
            EXPECT_TRUE(reply["key"].is_string());
        }
    }
}

TEST_F(RendezvousTest, RelayRewritesToIntoFromAndKeepsOrder) {
    auto a = connect();
    auto b = connect();
    const std::string idA = registerAs(*a)["id"];
    const std::string idB = registerAs(*b)["id"];

    a->send(Json{{"type", "connect-request"}, {"to", idB}, {"data", {{"nv", true}, {"cur", false}}}}.dump());
    Json got = next(*b);
    // The relayed message loses "to" and gains "from" with the sender's ID. All other fields pass
    // through, as the whole-object comparison shows.
    EXPECT_EQ(got, (Json{{"type", "connect-request"}, {"from", idA}, {"data", {{"nv", true}, {"cur", false}}}}));

    b->send(Json{{"type", "connect-response"}, {"to", idA}, {"accepted", true}, {"data", {{"x", 1}}}}.dump());
    got = next(*a);
    EXPECT_EQ(got, (Json{{"type", "connect-response"}, {"from", idB}, {"accepted", true}, {"data", {{"x", 1}}}}));

    // All 200 signals are sent before any is read and must arrive complete and in sending order.
    // This stays within the suite's burst of 400.
    constexpr int kSignals = 200;
    for (int i = 0; i < kSignals; ++i) {
        a->send(Json{{"type", "signal"}, {"to", idB}, {"data", {{"kind", "candidate"}, {"n", i}}}}.dump());
    }
    for (int i = 0; i < kSignals; ++i) {
        got = next(*b);
        ASSERT_EQ(got["type"], "signal");
        ASSERT_EQ(got["from"], idA);
        ASSERT_FALSE(got.contains("to"));
        ASSERT_EQ(got["data"]["n"], i) << "out of order";
    }

    b->send(Json{{"type", "bye"}, {"to", idA}}.dump());
    EXPECT_EQ(next(*a), (Json{{"type", "bye"}, {"from", idB}}));
}

TEST_F(RendezvousTest, ClientCannotSpeakAsAnotherId) {
    auto a = connect();
    auto b = connect();
    auto victim = connect();
    const std::string idA = registerAs(*a)["id"];
    const std::string idB = registerAs(*b)["id"];
    const std::string idVictim = registerAs(*victim)["id"];

    // The spoofed "from" and "id" must not survive: "from" becomes the sender's registered ID and
    // "id" is not passed on.
    a->send(Json{{"type", "signal"}, {"to", idB}, {"from", idVictim}, {"id", idVictim}, {"data", {{"k", 1}}}}.dump());
    const Json got = next(*b);
    EXPECT_EQ(got["from"], idA);
    EXPECT_FALSE(got.contains("id"));
}

TEST_F(RendezvousTest, ConnectRequestToAbsentIdAnswersPeerOffline) {
    auto a = connect();
    registerAs(*a);
    a->send(Json{{"type", "connect-request"}, {"to", "999999999"}, {"data", Json::object()}}.dump());
    EXPECT_EQ(next(*a), (Json{{"type", "peer-offline"}, {"id", "999999999"}}));
    // Other relayed types to an absent ID are dropped silently.
    a->send(Json{{"type", "signal"}, {"to", "999999999"}, {"data", Json::object()}}.dump());
    // An empty ID list still gets a presence reply. That proves the silently dropped signal did
    // not close or stall the connection.
    EXPECT_EQ(presence(*a, Json::array())["type"], "presence");
}

TEST_F(RendezvousTest, PresenceAnswersTheOnlineSubset) {
    auto a = connect();
    auto b = connect();
    const std::string idA = registerAs(*a)["id"];
    const std::string idB = registerAs(*b)["id"];
    Json reply = presence(*a, {idB, "999999998", idA, idB, 42});
    // The reply lists each online ID once, in the order first asked. The duplicate idB, the
    // unknown ID and the number 42 are left out.
    EXPECT_EQ(reply, (Json{{"type", "presence"}, {"online", Json::array({idB, idA})}}));

    b.reset();
    // The server notices the closed socket shortly after.
    for (int i = 0; i < 50; ++i) {
        reply = presence(*a, {idB});
        if (reply["online"].empty()) {
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(reply["online"], Json::array());
}

TEST_F(RendezvousTest, PresenceLooksAtMostAThousandIds) {
    auto a = connect();
    const std::string idA = registerAs(*a)["id"];
    Json ids = Json::array();
    // The 1500 unregistered IDs come first. That puts idA past the first thousand looked at, so
    // the reply is empty even though idA is online.
    for (int i = 0; i < 1500; ++i) {
        ids.push_back(std::to_string(100000000 + i));
    }
    ids.push_back(idA);  // the 1501st: beyond the limit
    EXPECT_EQ(presence(*a, ids)["online"], Json::array());
}

TEST_F(RendezvousTest, MalformedInputIsIgnoredWithoutClosing) {
    auto a = connect();
    auto b = connect();
    // Before registration nothing is relayed.
    const std::string idB = registerAs(*b)["id"];
    a->send(Json{{"type", "signal"}, {"to", idB}, {"data", Json::object()}}.dump());
    // a is not registered yet, so b must receive nothing within 300 ms.
    EXPECT_FALSE(b->receive(300ms).has_value());
    const std::string idA = registerAs(*a)["id"];

    const std::string garbage[] = {
        "not json",
        "[1,2,3]",
        "\"text\"",
        "{}",
        R"({"type": 7})",
        R"({"type": "unknown", "to": ")" + idB + R"("})",
        R"({"type": "signal", "to": ")" + idB + R"("})",                          // no data
        R"({"type": "signal", "to": 123456789, "data": {}})",                      // "to" not a string
        R"({"type": "signal", "to": ")" + idB + R"(", "data": "x"})",              // data not an object
        R"({"type": "connect-response", "to": ")" + idB + R"(", "accepted": "true"})",
        R"({"type": "presence", "ids": "all"})",
        std::string(2000, '[') + std::string(2000, ']'),
    };
    for (const auto& text : garbage) {
        a->send(text);
    }
    // Even a well-formed signal must not be relayed when it comes as a binary frame.
    a->sendBinary(Json{{"type", "signal"}, {"to", idB}, {"data", Json::object()}}.dump());
    EXPECT_FALSE(b->receive(300ms).has_value()) << "a malformed message was relayed";
    // The final round trip shows that none of the garbage closed a's connection or removed its
    // registration.
    EXPECT_EQ(presence(*a, {idA})["online"], Json::array({idA}));
}

TEST_F(RendezvousTest, OversizedFrameClosesTheConnection) {
    auto a = connect();
    registerAs(*a);
    // A single 65 KiB text frame must end the connection, unlike the malformed but small messages
    // that are only ignored.
    a->send(std::string(65 * 1024, ' '));
    EXPECT_TRUE(a->waitClosed());
}

TEST_F(RendezvousTest, SecondRegistrationReplacesTheFirstConnection) {
    auto first = connect();
    const Json issued = registerAs(*first);
    auto second = connect();
    EXPECT_EQ(registerAs(*second, {{"id", issued["id"]}, {"key", issued["key"]}})["id"], issued["id"]);
    // Registering the same ID and key on a second connection closes the first.
    EXPECT_TRUE(first->waitClosed());

    auto sender = connect();
    registerAs(*sender);
    sender->send(Json{{"type", "signal"}, {"to", issued["id"]}, {"data", {{"n", 1}}}}.dump());
    // Signals to the ID now reach the second connection.
    EXPECT_EQ(next(*second)["data"]["n"], 1);
    // The closed first connection leaving must not take the ID offline.
    EXPECT_EQ(presence(*sender, Json::array({issued["id"]}))["online"], Json::array({issued["id"]}));
}

TEST_F(RendezvousTest, IdAndKeySurviveARestart) {
    Json issued;
    {
        auto c = connect();
        issued = registerAs(*c);
    }
    // restart() replaces the shared server process. Passing therefore requires the issued ID and
    // key to outlive the process, and every later test in this suite runs against the restarted
    // server.
    server_->restart();
    auto c = connect();
    EXPECT_EQ(registerAs(*c, {{"id", issued["id"]}, {"key", issued["key"]}})["id"], issued["id"]);
}

TEST(RendezvousLimits, MessagesBeyondTheRateAreDropped) {
    // With rate 1 and burst 20, a's register spends one token and leaves 19 for the 100 signals
    // sent back to back. Beyond those, only the refill of one per second over the sending time can
    // pass. So at least 19 and fewer than 100 arrive.
    TestServer server({"--ws-rate", "1", "--ws-burst", "20"});
    WsClient a(server.port(), server.caFile());
    WsClient b(server.port(), server.caFile());
    a.send(Json{{"type", "register"}}.dump());
    b.send(Json{{"type", "register"}}.dump());
    const std::string idB = Json::parse(*b.receive())["id"];
    ASSERT_TRUE(a.receive().has_value());
    for (int i = 0; i < 100; ++i) {
        a.send(Json{{"type", "signal"}, {"to", idB}, {"data", {{"n", i}}}}.dump());
    }
    int received = 0;
    // The loop counts messages until 500 ms pass with none.
    while (b.receive(500ms)) {
        ++received;
    }
    // The burst passes (less the registration); most of the rest is dropped.
    EXPECT_GE(received, 19);
    EXPECT_LT(received, 100);
    const HttpResult metrics = httpsRequest(server.port(), server.caFile(), "GET", "/metrics");
    // The dropped counter must not read zero, so the refused signals are counted.
    EXPECT_EQ(metrics.body.find("corvane_messages_dropped_total 0\n"), std::string::npos);
}

// Registers `c` without an ID; the reply.
Json registerFresh(WsClient& c) {
    c.send(Json{{"type", "register"}}.dump());
    const auto reply = c.receive();
    return reply ? Json::parse(*reply) : Json();
}

// Builds a presence request for count distinct nine-digit IDs from 200000000 upward, none
// registered in these tests.
Json presenceQuery(size_t count) {
    Json ids = Json::array();
    for (size_t i = 0; i < count; ++i) {
        ids.push_back(std::to_string(200000000 + i));
    }
    return Json{{"type", "presence"}, {"ids", ids}};
}

TEST(RendezvousLimits, PresenceIsRationedPerConnection) {
    TestServer server;
    WsClient a(server.port(), server.caFile());
    registerFresh(a);
    // The application asks for its whole book (at most 1,000 IDs) every 6 s;
    // a client asking faster is scanning.
    for (int i = 0; i < 5; ++i) {
        a.send(presenceQuery(1000).dump());
    }
    int answered = 0;
    while (a.receive(1s)) {
        ++answered;
    }
    // Five 1000-ID queries are sent at once and only two are answered. The other three get no
    // reply, and the loop ends after 1 s of silence.
    EXPECT_EQ(answered, 2);
}

TEST(RendezvousLimits, PresenceIsRationedPerAddress) {
    // With 1500 IDs per address, a's 1000 leaves 500 for b. b's query of 1000 exceeds that and
    // gets no answer. b's 400 fits only if the refused query cost nothing, since 1000 + 1000 + 400
    // is more than 1500.
    TestServer server({"--presence-ip-limit", "1500"});
    WsClient a(server.port(), server.caFile());
    WsClient b(server.port(), server.caFile());
    registerFresh(a);
    registerFresh(b);
    a.send(presenceQuery(1000).dump());
    EXPECT_TRUE(a.receive().has_value());
    b.send(presenceQuery(1000).dump());
    EXPECT_FALSE(b.receive(1s).has_value()) << "a second connection of the address got past its budget";
    b.send(presenceQuery(400).dump());
    EXPECT_TRUE(b.receive().has_value()) << "what is left of the budget is refused too";
}

TEST(RendezvousLimits, NewIdsAreRationedPerAddressAndCounted) {
    TestServer server({"--id-limit", "2"});
    WsClient a(server.port(), server.caFile());
    WsClient b(server.port(), server.caFile());
    const Json first = registerFresh(a);
    ASSERT_EQ(first["type"], "registered");
    ASSERT_EQ(registerFresh(b)["type"], "registered");
    WsClient c(server.port(), server.caFile());
    // With two new IDs allowed per address, the third fresh registration gets a "throttled" error
    // and its connection is closed.
    EXPECT_EQ(registerFresh(c), (Json{{"type", "error"}, {"error", "throttled"}}));
    EXPECT_TRUE(c.waitClosed());
    // A known ID with its key costs nothing.
    WsClient again(server.port(), server.caFile());
    again.send(Json{{"type", "register"}, {"id", first["id"]}, {"key", first["key"]}}.dump());
    // value_or("{}") turns a missing reply into an empty object, so the ID comparison fails
    // instead of parse throwing.
    EXPECT_EQ(Json::parse(again.receive().value_or("{}"))["id"], first["id"]);
    const HttpResult metrics = httpsRequest(server.port(), server.caFile(), "GET", "/metrics");
    // The issued count is still 2, so re-registering with the key used no quota. The leading
    // newline keeps a longer metric name ending the same way from matching.
    EXPECT_NE(metrics.body.find("\ncorvane_ids_issued 2\n"), std::string::npos) << metrics.body;
}

TEST(RendezvousLimits, OpenWebSocketsArePerAddressLimited) {
    TestServer server({"--ws-ip-limit", "2"});
    auto a = std::make_unique<WsClient>(server.port(), server.caFile());
    WsClient b(server.port(), server.caFile());
    // With two open per address, a third WebSocket from the same address is refused and WsClient's
    // constructor throws.
    EXPECT_THROW(WsClient(server.port(), server.caFile()), std::exception);
    a.reset();
    std::unique_ptr<WsClient> c;
    // The retry waits up to 50 × 50 ms for the server to stop counting a's closed socket.
    for (int i = 0; i < 50 && !c; ++i) {
        try {
            c = std::make_unique<WsClient>(server.port(), server.caFile());
        } catch (const std::exception&) {
            std::this_thread::sleep_for(50ms);  // the server notices the closed one shortly after
        }
    }
    ASSERT_TRUE(c) << "a closed connection still counted";
    EXPECT_EQ(registerFresh(*c)["type"], "registered");
}

TEST(RendezvousLimits, OpenWebSocketsCountAgainstTheConnectionLimit) {
    TestServer server({"--max-connections", "2"});
    WsClient a(server.port(), server.caFile());
    WsClient b(server.port(), server.caFile());
    a.send(Json{{"type", "register"}}.dump());
    ASSERT_TRUE(a.receive().has_value());
    // The two open WebSockets fill the limit of 2, one of them registered, so a third connection
    // is refused.
    EXPECT_THROW(WsClient(server.port(), server.caFile()), std::exception);
}

TEST(RendezvousLimits, StalledReaderCostsOnlyItsCappedQueue) {
    // Rate and burst are set high enough that throttling cannot drop anything. Only the 64 KiB
    // queue cap can discard messages for the stuck reader.
    TestServer server({"--ws-rate", "100000", "--ws-burst", "100000", "--ws-queue-bytes", "65536"});
    auto registered = [&](WsClient& c) {
        c.send(Json{{"type", "register"}}.dump());
        return Json::parse(c.receive().value_or("{}"))["id"].get<std::string>();
    };
    WsClient stuck(server.port(), server.caFile());
    WsClient toStuck(server.port(), server.caFile());
    WsClient fastFrom(server.port(), server.caFile());
    WsClient fastTo(server.port(), server.caFile());
    const std::string idStuck = registered(stuck);
    registered(toStuck);
    registered(fastFrom);
    const std::string idFastTo = registered(fastTo);
    // stuck stops reading, so its socket buffers fill and messages for it pile up in its
    // server-side queue.
    stuck.stopReading();

    // Far more than the socket buffers and the 64 KiB queue hold, with the
    // fast pair relaying in between.
    const std::string filler(16 * 1024, 'x');
    constexpr int kFast = 100;
    // This sends 1000 signals of 16 KiB each, about 16 MiB, to stuck. Every tenth iteration sends
    // one fast signal numbered i / 10, giving 0 to 99, which matches kFast.
    for (int i = 0; i < 1000; ++i) {
        toStuck.send(Json{{"type", "signal"}, {"to", idStuck}, {"data", {{"fill", filler}}}}.dump());
        if (i % 10 == 0) {
            fastFrom.send(Json{{"type", "signal"}, {"to", idFastTo}, {"data", {{"n", i / 10}}}}.dump());
        }
    }
    // Every fast signal must arrive in order, so the stalled reader never blocks relaying between
    // other connections.
    for (int n = 0; n < kFast; ++n) {
        const auto got = fastTo.receive();
        ASSERT_TRUE(got.has_value()) << "the fast pair was held up at message " << n;
        ASSERT_EQ(Json::parse(*got)["data"]["n"], n);
    }
    const HttpResult metrics = httpsRequest(server.port(), server.caFile(), "GET", "/metrics");
    // A non-zero dropped counter shows that messages for the stuck reader were discarded once its
    // queue was full.
    EXPECT_EQ(metrics.body.find("corvane_messages_dropped_total 0\n"), std::string::npos)
        << "the stuck reader's queue was not capped";
}

}  // namespace
}  // namespace corvane::test
