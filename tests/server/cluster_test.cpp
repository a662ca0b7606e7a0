// Two server nodes sharing one database and routing through a private Redis.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include <unistd.h>

#include "clients.h"
#include "services.h"
#include "test_server.h"

namespace corvane::test {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

Json registerAs(WsClient& c, const Json& extra = Json::object()) {
    Json msg = {{"type", "register"}, {"ver", "1.0.58+58"}, {"plat", "windows"}};
    msg.update(extra);
    c.send(msg.dump());
    const auto reply = c.receive();
    return reply ? Json::parse(*reply) : Json();
}

Json next(WsClient& c) {
    const auto text = c.receive(5s);
    return text ? Json::parse(*text) : Json();
}

class ClusterTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!redis_.available()) {
            GTEST_SKIP() << redis_.reason();
        }
        database_ = (std::filesystem::temp_directory_path() / ("corvane-cluster-" + std::to_string(getpid()) + ".db"))
                        .string();
        nodeA_ = std::make_unique<TestServer>(
            std::vector<std::string>{"--redis", redis_.url(), "--redis-insecure", "--node-id", "a", "--database", database_});
        nodeB_ = std::make_unique<TestServer>(
            std::vector<std::string>{"--redis", redis_.url(), "--redis-insecure", "--node-id", "b", "--database", database_});
    }
    void TearDown() override {
        nodeA_.reset();
        nodeB_.reset();
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::filesystem::remove(database_ + suffix);
        }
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

    a.send(Json{{"type", "presence"}, {"ids", {idB, "999999999", idA}}}.dump());
    EXPECT_EQ(next(a), (Json{{"type", "presence"}, {"online", Json::array({idB, idA})}}));

    a.send(Json{{"type", "connect-request"}, {"to", idB}, {"data", {{"nv", true}}}}.dump());
    EXPECT_EQ(next(b), (Json{{"type", "connect-request"}, {"from", idA}, {"data", {{"nv", true}}}}));
    b.send(Json{{"type", "connect-response"}, {"to", idA}, {"accepted", false}}.dump());
    EXPECT_EQ(next(a), (Json{{"type", "connect-response"}, {"from", idB}, {"accepted", false}}));

    for (int i = 0; i < 100; ++i) {
        a.send(Json{{"type", "signal"}, {"to", idB}, {"data", {{"n", i}}}}.dump());
    }
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(next(b)["data"]["n"], i) << "out of order across nodes";
    }

    a.send(Json{{"type", "connect-request"}, {"to", "999999999"}, {"data", Json::object()}}.dump());
    EXPECT_EQ(next(a), (Json{{"type", "peer-offline"}, {"id", "999999999"}}));
}

TEST_F(ClusterTest, RegisteringOnAnotherNodeReplacesTheOldConnection) {
    auto onA = std::make_unique<WsClient>(nodeA_->port(), nodeA_->caFile());
    const Json issued = registerAs(*onA);
    WsClient onB(nodeB_->port(), nodeB_->caFile());
    EXPECT_EQ(registerAs(onB, {{"id", issued["id"]}, {"key", issued["key"]}})["id"], issued["id"]);
    EXPECT_TRUE(onA->waitClosed());
    onA.reset();

    // The old node's departure must not take the ID offline.
    WsClient watcher(nodeA_->port(), nodeA_->caFile());
    registerAs(watcher);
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
    const Json unsigned_ = {{"to", idB}, {"frame", R"({"type":"connect-request","from":"111111111","data":{}})"}};
    Json badlySigned = unsigned_;
    badlySigned["mac"] = "AAAA";
    for (const Json& push : {unsigned_, badlySigned}) {
        const std::string command = "redis-cli -p " + port + " PUBLISH corvane:node:b '" + push.dump() + "' >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    EXPECT_FALSE(b.receive(500ms).has_value()) << "an unsigned cluster message was delivered";
    const std::string kick = "redis-cli -p " + port + " PUBLISH corvane:node:b '{\"kick\":\"" + idB + "\"}' >/dev/null";
    ASSERT_EQ(std::system(kick.c_str()), 0);
    EXPECT_FALSE(b.waitClosed(500ms)) << "an unsigned kick closed the client";
}

TEST_F(ClusterTest, ClosedClientGoesOfflineForTheOtherNode) {
    WsClient a(nodeA_->port(), nodeA_->caFile());
    registerAs(a);
    std::string idB;
    {
        WsClient b(nodeB_->port(), nodeB_->caFile());
        idB = registerAs(b)["id"];
    }
    Json online;
    for (int i = 0; i < 50; ++i) {
        a.send(Json{{"type", "presence"}, {"ids", {idB}}}.dump());
        online = next(a)["online"];
        if (online.empty()) {
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(online, Json::array());
}

}  // namespace
}  // namespace corvane::test
