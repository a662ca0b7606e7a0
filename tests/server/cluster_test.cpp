// Two server nodes sharing one database and routing through a private Redis.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include <unistd.h>

#include "clients.h"
#include <hiredis/hiredis.h>

#include "server/cluster/redis_command_queue.h"
#include "server/cluster/redis_connection.h"
#include "server/cluster/redis_url.h"
#include "services.h"
#include "test_server.h"

namespace corvane::test {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Sends a register message with a fixed version and platform. `extra` is merged over it, so
// callers can add or override fields such as id and key. Returns the first reply parsed, or a null
// Json when no reply arrives.
Json registerAs(WsClient& c, const Json& extra = Json::object()) {
    Json msg = {{"type", "register"}, {"ver", "1.0.58+58"}, {"plat", "windows"}};
    msg.update(extra);
    c.send(msg.dump());
    const auto reply = c.receive();
    return reply ? Json::parse(*reply) : Json();
}

// Waits up to 5 s for the next text frame. On timeout it returns a null Json, so the comparisons
// that follow fail instead of throwing.
Json next(WsClient& c) {
    const auto text = c.receive(5s);
    return text ? Json::parse(*text) : Json();
}

// The process id keeps parallel test runs from sharing a file. For example, tag "cluster" in
// process 4242 gives corvane-cluster-4242.db in the temp folder.
std::string temporaryDatabase(const std::string& tag) {
    return (std::filesystem::temp_directory_path() / ("corvane-" + tag + "-" + std::to_string(getpid()) + ".db"))
        .string();
}

void removeDatabase(const std::string& database) {
    // Side files with the -wal and -shm suffixes can sit next to the database, so each is removed
    // as well; remove simply returns false for a file that does not exist.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::remove(database + suffix);
    }
}

// A client of the test's Redis that listens to a node's channel the way a
// node does, and publishes what it captured there again.
class RedisSpy {
public:
    // Two connections are kept because a connection in subscription use only receives pushes, so
    // publishing needs a separate command connection. The URL is dereferenced unchecked, so it
    // must parse.
    RedisSpy(const std::string& url, const std::string& channel)
        : address_(*cluster::parseRedisUrl(url)),
          listener_(address_, cluster::RedisConnection::Use::Subscription),
          publisher_(address_, cluster::RedisConnection::Use::Commands),
          channel_(channel) {
        std::string error;
        EXPECT_TRUE(listener_.open(error)) << error;
        EXPECT_TRUE(listener_.command({"SUBSCRIBE", channel_}));
    }
    std::string nextMessage() {
        // A pub/sub message push has three elements: kind, channel and payload. Only the payload
        // is returned; no push, or a push of any other shape, gives an empty string.
        const cluster::Reply push = listener_.nextPush();
        return push && push->elements == 3 ? std::string(push->element[2]->str, push->element[2]->len) : "";
    }
    void publish(const std::string& payload) { EXPECT_TRUE(publisher_.command({"PUBLISH", channel_, payload})); }

private:
    cluster::RedisAddress address_;
    cluster::RedisConnection listener_;
    cluster::RedisConnection publisher_;
    std::string channel_;
};

class ClusterTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!redis_.available()) {
            // Without a Redis server every test of the fixture is skipped rather than failed.
            GTEST_SKIP() << redis_.reason();
        }
        database_ = temporaryDatabase("cluster");
        nodeA_ = std::make_unique<TestServer>(
            std::vector<std::string>{"--redis", redis_.url(), "--redis-insecure", "--node-id", "a", "--database", database_});
        nodeB_ = std::make_unique<TestServer>(
            std::vector<std::string>{"--redis", redis_.url(), "--redis-insecure", "--node-id", "b", "--database", database_});
    }
    void TearDown() override {
        // Both nodes are stopped before the database files are removed, so neither node still
        // holds them open.
        nodeA_.reset();
        nodeB_.reset();
        removeDatabase(database_);
    }

    RedisServer redis_;
    std::string database_;
    std::unique_ptr<TestServer> nodeA_;
    std::unique_ptr<TestServer> nodeB_;
};

TEST_F(ClusterTest, ClientsOnDifferentNodesReachEachOther) {
    WsClient a(nodeA_->port(), nodeA_->caFile());
    WsClient b(nodeB_->port(), nodeB_->caFile());
    const std::string idA = registerAs(a)["id"];
    const std::string idB = registerAs(b)["id"];

    // The unknown id 999999999 is dropped from the answer, and the answer keeps the asked order:
    // [idB, idA].
    a.send(Json{{"type", "presence"}, {"ids", {idB, "999999999", idA}}}.dump());
    EXPECT_EQ(next(a), (Json{{"type", "presence"}, {"online", Json::array({idB, idA})}}));

    a.send(Json{{"type", "connect-request"}, {"to", idB}, {"data", {{"nv", true}}}}.dump());
    EXPECT_EQ(next(b), (Json{{"type", "connect-request"}, {"from", idA}, {"data", {{"nv", true}}}}));
    b.send(Json{{"type", "connect-response"}, {"to", idA}, {"accepted", false}}.dump());
    EXPECT_EQ(next(a), (Json{{"type", "connect-response"}, {"from", idB}, {"accepted", false}}));

    // All 100 signals are sent before any is read. This shows that the path across nodes keeps
    // their order, not merely that each one arrives.
    for (int i = 0; i < 100; ++i) {
        a.send(Json{{"type", "signal"}, {"to", idB}, {"data", {{"n", i}}}}.dump());
    }
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(next(b)["data"]["n"], i) << "out of order across nodes";
    }

    // An id held by no node makes the sender receive peer-offline instead of silence.
    a.send(Json{{"type", "connect-request"}, {"to", "999999999"}, {"data", Json::object()}}.dump());
    EXPECT_EQ(next(a), (Json{{"type", "peer-offline"}, {"id", "999999999"}}));
}

TEST_F(ClusterTest, RegisteringOnAnotherNodeReplacesTheOldConnection) {
    auto onA = std::make_unique<WsClient>(nodeA_->port(), nodeA_->caFile());
    const Json issued = registerAs(*onA);
    WsClient onB(nodeB_->port(), nodeB_->caFile());
    // Registering on B with the id and key issued on A moves the id to B under the same id, and
    // A's socket must then close.
    EXPECT_EQ(registerAs(onB, {{"id", issued["id"]}, {"key", issued["key"]}})["id"], issued["id"]);
    EXPECT_TRUE(onA->waitClosed());
    onA.reset();

    // The old node's departure must not take the ID offline.
    WsClient watcher(nodeA_->port(), nodeA_->caFile());
    registerAs(watcher);
    // The pause gives node A time to handle the closed connection. If that cleanup cleared the
    // id's presence, the following query would show it offline.
    std::this_thread::sleep_for(200ms);
    watcher.send(Json{{"type", "presence"}, {"ids", Json::array({issued["id"]})}}.dump());
    EXPECT_EQ(next(watcher)["online"], Json::array({issued["id"]}));
    watcher.send(Json{{"type", "signal"}, {"to", issued["id"]}, {"data", {{"k", 1}}}}.dump());
    EXPECT_EQ(next(onB)["data"]["k"], 1);
}

TEST_F(ClusterTest, MessagesPublishedByOthersOnRedisAreNotDelivered) {
    WsClient b(nodeB_->port(), nodeB_->caFile());
    const std::string idB = registerAs(b)["id"];
    const std::string port = redis_.url().substr(redis_.url().rfind(':') + 1);
    // The frame would deliver a connect-request from a made-up sender to b. One copy carries no
    // mac at all, and the other carries a mac that cannot match.
    const Json unsigned_ = {{"to", idB}, {"frame", R"({"type":"connect-request","from":"111111111","data":{}})"}};
    Json badlySigned = unsigned_;
    badlySigned["mac"] = "AAAA";
    for (const Json& push : {unsigned_, badlySigned}) {
        const std::string command = "redis-cli -p " + port + " PUBLISH corvane:node:b '" + push.dump() + "' >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    // Neither push may reach b within half a second.
    EXPECT_FALSE(b.receive(500ms).has_value()) << "an unsigned cluster message was delivered";
    // An unsigned kick naming b's own id must not close b's connection either.
    const std::string kick = "redis-cli -p " + port + " PUBLISH corvane:node:b '{\"kick\":\"" + idB + "\"}' >/dev/null";
    ASSERT_EQ(std::system(kick.c_str()), 0);
    EXPECT_FALSE(b.waitClosed(500ms)) << "an unsigned kick closed the client";
}

// Whoever can publish on Redis and has seen a node's message must not be
// able to send it again: a frame would reach its client twice, a kick would
// drop a client's new connection at will.
TEST_F(ClusterTest, ReplayedNodeMessagesAreRefused) {
    WsClient a(nodeA_->port(), nodeA_->caFile());
    WsClient b(nodeB_->port(), nodeB_->caFile());
    registerAs(a);
    const std::string idB = registerAs(b)["id"];
    // The spy subscribes to b's channel before the signal is sent, so it captures the exact
    // message node a published for b.
    RedisSpy spyOnB(redis_.url(), "corvane:node:b");

    a.send(Json{{"type", "signal"}, {"to", idB}, {"data", {{"k", 1}}}}.dump());
    EXPECT_EQ(next(b)["data"]["k"], 1);
    const std::string captured = spyOnB.nextMessage();
    ASSERT_FALSE(captured.empty());
    Json renumbered = Json::parse(captured);
    // Besides the verbatim copy, a copy with seq raised by 1000 is sent. Node b must refuse both,
    // whichever check rejects each.
    renumbered["seq"] = renumbered["seq"].get<uint64_t>() + 1000;
    for (const std::string& replay : {captured, renumbered.dump()}) {
        spyOnB.publish(replay);
    }
    EXPECT_FALSE(b.receive(500ms).has_value()) << "a replayed node message was delivered";

    // A client moves from A to B (A gets a kick, which the spy keeps) and
    // comes back to A; the old kick must not end its new connection.
    RedisSpy spyOnA(redis_.url(), "corvane:node:a");
    // The client registers on A and then moves to B, which makes B publish a kick on A's channel;
    // the spy records that kick.
    auto first = std::make_unique<WsClient>(nodeA_->port(), nodeA_->caFile());
    const Json issued = registerAs(*first);
    auto moved = std::make_unique<WsClient>(nodeB_->port(), nodeB_->caFile());
    registerAs(*moved, {{"id", issued["id"]}, {"key", issued["key"]}});
    EXPECT_TRUE(first->waitClosed());
    const std::string kick = spyOnA.nextMessage();
    ASSERT_NE(kick.find("kick"), std::string::npos) << kick;
    // moved is closed before back registers on A again, so back is the id's only connection when
    // the kick is replayed.
    moved.reset();
    WsClient back(nodeA_->port(), nodeA_->caFile());
    EXPECT_EQ(registerAs(back, {{"id", issued["id"]}, {"key", issued["key"]}})["id"], issued["id"]);
    spyOnA.publish(kick);
    EXPECT_FALSE(back.waitClosed(500ms)) << "a replayed kick closed the client";
}

TEST_F(ClusterTest, ClosedClientGoesOfflineForTheOtherNode) {
    WsClient a(nodeA_->port(), nodeA_->caFile());
    registerAs(a);
    std::string idB;
    {
        // b is destroyed at the end of this block, which closes its connection.
        WsClient b(nodeB_->port(), nodeB_->caFile());
        idB = registerAs(b)["id"];
    }
    Json online;
    // Presence is polled up to 50 times, 50 ms apart (about 2.5 s), because the closed client need
    // not show as offline on node a at once.
    for (int i = 0; i < 50; ++i) {
        a.send(Json{{"type", "presence"}, {"ids", {idB}}}.dump());
        online = next(a)["online"];
        if (online.empty()) {
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    // If the loop ran out, the last answer still listed idB and this check fails.
    EXPECT_EQ(online, Json::array());
}

// Nodes reach a Redis that speaks TLS only and wants a password; the
// certificate is checked against the CA given with --redis-ca, and a node
// that cannot trust it, or whose password is wrong, refuses to start.
class ClusterOverTlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name includes the process id. local-deploy writes a CA and a server
        // certificate there, which the Redis server then uses.
        tlsFolder_ = std::filesystem::temp_directory_path() / ("corvane-redis-tls-" + std::to_string(getpid()));
        ASSERT_EQ(std::system((TestServer::binaryPath() + " local-deploy " + tlsFolder_.string() + " >/dev/null").c_str()),
                  0);
        const auto file = [this](const char* name) { return (tlsFolder_ / name).string(); };
        // The Redis server gets the password cluster-secret plus the generated server certificate,
        // key and CA.
        redis_.emplace("cluster-secret", RedisTls{file("server.pem"), file("server-key.pem"), file("ca.pem")});
        if (!redis_->available()) {
            GTEST_SKIP() << redis_->reason();
        }
        database_ = temporaryDatabase("cluster-tls");
    }
    void TearDown() override {
        // Redis is stopped before its certificate folder is removed.
        redis_.reset();
        removeDatabase(database_);
        std::filesystem::remove_all(tlsFolder_);
    }
    std::unique_ptr<TestServer> node(const std::string& name, const std::string& url, const std::string& ca) {
        return std::make_unique<TestServer>(
            std::vector<std::string>{"--redis", url, "--redis-ca", ca, "--node-id", name, "--database", database_});
    }
    std::string caFile() const { return (tlsFolder_ / "ca.pem").string(); }

    std::filesystem::path tlsFolder_;
    std::optional<RedisServer> redis_;
    std::string database_;
};

TEST_F(ClusterOverTlsTest, NodesRouteThroughTlsWithPassword) {
    const auto nodeA = node("a", redis_->url(), caFile());
    const auto nodeB = node("b", redis_->url(), caFile());
    WsClient a(nodeA->port(), nodeA->caFile());
    WsClient b(nodeB->port(), nodeB->caFile());
    const std::string idA = registerAs(a)["id"];
    const std::string idB = registerAs(b)["id"];
    // A signal crossing from a to b shows that both nodes connected to Redis through TLS with the
    // password.
    a.send(Json{{"type", "signal"}, {"to", idB}, {"data", {{"k", 7}}}}.dump());
    EXPECT_EQ(next(b), (Json{{"type", "signal"}, {"from", idA}, {"data", {{"k", 7}}}}));
}

TEST_F(ClusterOverTlsTest, NodeRefusesAnUntrustedRedisOrAWrongPassword) {
    const std::string url = redis_->url();
    std::string wrongPassword = url;
    // Both secrets are 14 characters long, so replacing 14 characters at the found position swaps
    // exactly the password and nothing else.
    wrongPassword.replace(wrongPassword.find("cluster-secret"), 14, "guessed-secret");
    const std::filesystem::path other = tlsFolder_ / "other";
    // A second local-deploy into a subfolder creates a separate CA, which did not sign the Redis
    // server's certificate.
    ASSERT_EQ(std::system((TestServer::binaryPath() + " local-deploy " + other.string() + " >/dev/null").c_str()), 0);
    struct Case {
        std::string url;
        std::string ca;
        const char* logSays;
    };
    const std::string plain = "redis://:cluster-secret@127.0.0.1:" + std::to_string(redis_->port());
    for (const Case& c : {Case{url, (other / "ca.pem").string(), "Redis certificate not trusted"},
                          Case{wrongPassword, caFile(), "Redis refused the password"},
                          Case{plain, caFile(), "needs rediss://"}}) {
        // Each case expects TestServer's constructor to throw runtime_error, with the case's text
        // in the message. Reaching ADD_FAILURE means the node started.
        try {
            node("a", c.url, c.ca);
            ADD_FAILURE() << "started with " << c.url;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.logSays), std::string::npos) << e.what();
        }
    }
}

// A node's commands go to Redis in batches: each reply reaches its own
// command, in the order the commands were submitted from any thread, and a
// connection that Redis drops is reopened for the commands still waiting.
class RedisCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!redis_.available()) {
            GTEST_SKIP() << redis_.reason();
        }
        address_ = *cluster::parseRedisUrl(redis_.url());
    }

    RedisServer redis_;
    cluster::RedisAddress address_;
};

// Renders a string or status reply, or "(none)" for a null reply.
std::string text(const cluster::Reply& reply) { return reply ? std::string(reply->str, reply->len) : "(none)"; }

TEST_F(RedisCommandsTest, APipelineAnswersEachCommandInItsPlace) {
    cluster::RedisConnection connection(address_, cluster::RedisConnection::Use::Commands);
    std::string error;
    ASSERT_TRUE(connection.open(error)) << error;
    // Five commands go in one pipeline, one unknown and one empty, to check that each reply stays
    // aligned with its own command.
    const auto replies =
        connection.pipeline({{"SET", "k", "1"}, {"INCR", "k"}, {"NO-SUCH-COMMAND"}, {}, {"GET", "k"}});
    ASSERT_EQ(replies.size(), 5u);
    EXPECT_EQ(text(replies[0]), "OK");
    ASSERT_TRUE(replies[1]);
    // INCR on "1" gives 2, and GET then returns it as the string "2".
    EXPECT_EQ(replies[1]->integer, 2);
    EXPECT_FALSE(replies[2]) << "an error is no reply";
    EXPECT_FALSE(replies[3]) << "nothing was sent";
    EXPECT_EQ(text(replies[4]), "2");
}

// Increments a counter of its own key; the queue's thread records the value.
class Increment final : public cluster::RedisCommand {
public:
    // Holds references to the caller's vector and counter, so both must outlive the queued
    // command.
    Increment(std::string key, std::vector<long long>& values, std::atomic<int>& pending)
        : key_(std::move(key)), values_(values), pending_(pending) {}
    std::vector<std::string> build() override { return {"INCR", key_}; }
    void done(cluster::Reply reply) override {
        // Records the integer reply, or -1 for no reply, then counts pending down. The test reads
        // values_ only after pending reaches 0.
        values_.push_back(reply ? reply->integer : -1);
        pending_.fetch_sub(1);
    }

private:
    std::string key_;
    std::vector<long long>& values_;
    std::atomic<int>& pending_;
};

// Polls every 10 ms for at most 1000 rounds, about 10 s. It returns even if commands are still
// pending, so callers assert pending is 0 afterwards.
void waitFor(const std::atomic<int>& pending) {
    for (int i = 0; i < 1000 && pending.load() > 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
}

// Four threads submit 3000 INCRs each, 12000 in all, each thread on its own key. The values
// recorded for submitter t must therefore be exactly 1, 2, ..., 3000, which holds only if its
// commands ran in submission order.
TEST_F(RedisCommandsTest, TheQueueKeepsEachSubmittersOrderAndSurvivesADroppedConnection) {
    cluster::RedisCommandQueue queue(address_);
    std::string error;
    ASSERT_TRUE(queue.start(error)) << error;
    constexpr int kThreads = 4;
    constexpr int kEach = 3000;
    std::vector<std::vector<long long>> values(kThreads);
    std::atomic<int> pending{kThreads * kEach};
    std::vector<std::thread> submitters;
    for (int t = 0; t < kThreads; ++t) {
        submitters.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                queue.submit(std::make_unique<Increment>("counter:" + std::to_string(t), values[t], pending));
            }
        });
    }
    for (auto& s : submitters) {
        s.join();
    }
    waitFor(pending);
    ASSERT_EQ(pending.load(), 0);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(values[t].size(), static_cast<size_t>(kEach));
        for (int i = 0; i < kEach; ++i) {
            ASSERT_EQ(values[t][i], i + 1) << "submitter " << t;
        }
    }

    cluster::RedisConnection killer(address_, cluster::RedisConnection::Use::Commands);
    ASSERT_TRUE(killer.open(error)) << error;
    // CLIENT KILL TYPE normal with SKIPME yes drops every ordinary client except the killer
    // itself, including the queue's connection.
    ASSERT_TRUE(killer.command({"CLIENT", "KILL", "TYPE", "normal", "SKIPME", "yes"}));
    std::vector<long long> after;
    // pending is set back to 1 for the single command sent after the drop.
    pending = 1;
    queue.submit(std::make_unique<Increment>("counter:0", after, pending));
    waitFor(pending);
    ASSERT_EQ(after.size(), 1u);
    // The value 3001 shows that the queue reopened its connection and that the key kept its count
    // of 3000.
    EXPECT_EQ(after[0], kEach + 1);
}

}  // namespace
}  // namespace corvane::test
