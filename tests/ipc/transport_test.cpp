// The Unix-socket transport: one client at a time, busy refusal, cancellable
// reads, write time-outs and the peer-credential check.
#include "ipc/pipe_transport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace corvane::ipc {
namespace {

using namespace std::chrono_literals;

class TransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/corvane-ipc-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        path_ = dir_ + "/pipe.sock";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::unique_ptr<PipeListener> listen(PipeAccess access = {}) { return createPipeListener(path_, access, stop_); }

    // Accepts on a helper thread while the test connects.
    std::pair<std::unique_ptr<PipeConnection>, std::unique_ptr<PipeConnection>> pair(PipeListener& listener) {
        auto accepted = std::async(std::launch::async, [&] { return listener.accept(); });
        auto client = connectPipe(path_, 2000);
        auto server = accepted.get();
        EXPECT_EQ(client.kind, ConnectOutcome::Connected);
        EXPECT_EQ(server.kind, AcceptOutcome::Connected);
        return {std::move(server.client), std::move(client.connection)};
    }

    std::string dir_;
    std::string path_;
    StopSignal stop_;
};

TEST_F(TransportTest, CarriesBytesBothWays) {
    auto listener = listen();
    auto [server, client] = pair(*listener);
    ASSERT_TRUE(server && client);
    ASSERT_EQ(client->writeAll("hello", 5, 1500), PipeConnection::WriteResult::Ok);
    char buffer[5];
    ASSERT_TRUE(server->readExact(buffer, 5));
    EXPECT_EQ(std::string(buffer, 5), "hello");
    // Larger than any socket buffer: the reader must loop over partial reads.
    std::vector<uint8_t> big(3 << 20, 0x5a);
    auto writer = std::async(std::launch::async, [&] { return server->writeAll(big.data(), big.size(), -1); });
    std::vector<uint8_t> got(big.size());
    ASSERT_TRUE(client->readExact(got.data(), got.size()));
    EXPECT_EQ(writer.get(), PipeConnection::WriteResult::Ok);
    EXPECT_EQ(got, big);
}

TEST_F(TransportTest, AbsentPipeIsNotFoundAtOnce) {
    EXPECT_EQ(connectPipe(path_, 2000).kind, ConnectOutcome::NotFound);
}

TEST_F(TransportTest, SecondClientIsBusyUntilTheFirstLeaves) {
    auto listener = listen();
    auto [server, client] = pair(*listener);
    // The server end answers knocks while it waits for data.
    auto reading = std::async(std::launch::async, [&, srv = server.get()] {
        char byte;
        return srv->readExact(&byte, 1);
    });
    EXPECT_EQ(connectPipe(path_, 200).kind, ConnectOutcome::Busy);

    // A knock that waits long enough gets in once the first client is gone.
    auto second = std::async(std::launch::async, [&] { return connectPipe(path_, 2000); });
    std::this_thread::sleep_for(100ms);
    client.reset();
    EXPECT_FALSE(reading.get());
    server.reset();
    auto accepted = listener->accept();
    EXPECT_EQ(accepted.kind, AcceptOutcome::Connected);
    EXPECT_EQ(second.get().kind, ConnectOutcome::Connected);
}

TEST_F(TransportTest, CancelWakesABlockedRead) {
    auto listener = listen();
    auto [server, client] = pair(*listener);
    auto reading = std::async(std::launch::async, [&, c = client.get()] {
        char byte;
        return c->readExact(&byte, 1);
    });
    std::this_thread::sleep_for(50ms);
    client->cancel();
    EXPECT_FALSE(reading.get());
}

TEST_F(TransportTest, StopSignalWakesAcceptAndServerReads) {
    auto listener = listen();
    auto [server, client] = pair(*listener);
    auto reading = std::async(std::launch::async, [&, s = server.get()] {
        char byte;
        return s->readExact(&byte, 1);
    });
    std::this_thread::sleep_for(50ms);
    stop_.set();
    EXPECT_FALSE(reading.get());
    EXPECT_EQ(listener->accept().kind, AcceptOutcome::Stopped);
}

TEST_F(TransportTest, WriteToAClientThatDoesNotReadTimesOut) {
    auto listener = listen();
    auto [server, client] = pair(*listener);
    std::vector<uint8_t> chunk(1 << 20);
    PipeConnection::WriteResult result = PipeConnection::WriteResult::Ok;
    for (int i = 0; i < 64 && result == PipeConnection::WriteResult::Ok; ++i) {
        result = client->writeAll(chunk.data(), chunk.size(), 300);
    }
    EXPECT_EQ(result, PipeConnection::WriteResult::TimedOut);
    // The stream may hold half a message now: it is unusable afterwards.
    EXPECT_NE(client->writeAll("x", 1, 300), PipeConnection::WriteResult::Ok);
}

TEST_F(TransportTest, UserOutsideTheAccessRuleIsRefused) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to connect as another user";
    }
    std::filesystem::permissions(dir_, std::filesystem::perms::all);
    auto listener = listen(PipeAccess{{}, [](uint32_t uid) { return uid == 12345; }});
    auto runAs = [&](uid_t uid) {
        const pid_t child = fork();
        if (child == 0) {
            if (setgid(uid) != 0 || setuid(uid) != 0) {
                _exit(10);
            }
            _exit(int(connectPipe(path_, 1000).kind));
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WEXITSTATUS(status);
    };
    auto refused = std::async(std::launch::async, [&] { return runAs(65534); });
    const AcceptOutcome denied = listener->accept();
    EXPECT_EQ(denied.kind, AcceptOutcome::Refused);
    EXPECT_NE(denied.detail.find("uid 65534"), std::string::npos);
    EXPECT_EQ(denied.refusedClient, "uid 65534");
    EXPECT_EQ(refused.get(), int(ConnectOutcome::Refused));

    auto allowed = std::async(std::launch::async, [&] { return runAs(12345); });
    EXPECT_EQ(listener->accept().kind, AcceptOutcome::Connected);
    EXPECT_EQ(allowed.get(), int(ConnectOutcome::Connected));
}

TEST_F(TransportTest, ServerOfAnotherUserIsNotTrusted) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to serve as another user";
    }
    // Someone else's socket at the path would receive our input and feed us
    // its pictures: the client hangs up on it even though it was let in.
    std::filesystem::permissions(dir_, std::filesystem::perms::all);
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(12345) != 0 || setuid(12345) != 0) {
            _exit(10);
        }
        auto listener = createPipeListener(path_, PipeAccess{{}, [](uint32_t) { return true; }}, stop_);
        _exit(listener->accept().kind == AcceptOutcome::Connected ? 0 : 11);
    }
    for (int i = 0; i < 300 && !std::filesystem::exists(path_); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(connectPipe(path_, 2000).kind, ConnectOutcome::Refused);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace corvane::ipc
