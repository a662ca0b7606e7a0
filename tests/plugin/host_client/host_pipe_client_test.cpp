// HostPipeClient against the real worker (fake capture, recording input sink)
// and against bare transport servers that misbehave on purpose.
#include "plugin/host_client/host_pipe_client.h"

#include "ipc/message.h"
#include "service/service_log.h"
#include "service/worker.h"

#include "../../service/fakes.h"
#include "../../service/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace corvane {
namespace {

using namespace std::chrono_literals;

// Each test gets a real Worker on a private socket in a temp folder. The capture is fake and the
// input sink records what would be injected, so the tests can check the client's effect on the
// service side.
class ClientWithWorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        log.open();
        // SetUp starts the worker before every test body, so any client.connect() in the test
        // finds the socket already listening.
        worker.start(stop, path, ipc::PipeAccess{});
    }
    // The client is closed before the worker is told to stop, so the worker sees its connection
    // end from the client side first.
    void TearDown() override {
        client.close();
        stop.set();
        worker.stop();
    }

    // Polls up to 300 times at 10 ms, about three seconds. It then returns the predicate's final
    // value, so a condition that turns true on the last turn still counts.
    template <typename Predicate>
    bool eventually(Predicate predicate) {
        for (int i = 0; i < 300 && !predicate(); ++i) {
            std::this_thread::sleep_for(10ms);
        }
        return predicate();
    }

    test::TempDir dir;
    // Members are built in declaration order. dir must come before path and log, which take file
    // names from it. The worker must come after log, capture and sink, which its constructor is
    // given.
    std::string path = dir.file("pipe.sock");
    ServiceLog log{dir.file("service.log")};
    test::FakeCapture capture;
    test::RecordingInputSink sink;
    ipc::StopSignal stop;
    Worker worker{log, capture, sink, nullptr};
    HostPipeClient client{path};
};

// Request ids belong to the client, not the connection. After close and reconnect the next reply
// carries id 3. The request made while disconnected failed without using up an id.
TEST_F(ClientWithWorkerTest, IdsIncreaseAndContinueAfterReconnection) {
    ASSERT_TRUE(client.connect());
    EXPECT_EQ(client.request("ping", "", 1200), R"({"id":1,"ok":true,"pong":true})");
    EXPECT_EQ(client.request("ping", "", 1200), R"({"id":2,"ok":true,"pong":true})");
    client.close();
    EXPECT_FALSE(client.connected());
    EXPECT_FALSE(client.request("ping", "", 1200));
    ASSERT_TRUE(client.connect());
    EXPECT_EQ(client.request("ping", "", 1200), R"({"id":3,"ok":true,"pong":true})");
}

TEST_F(ClientWithWorkerTest, FieldsAreSentAsGiven) {
    ASSERT_TRUE(client.connect());
    // The extra fields start with a comma because they are spliced as given after the command in
    // the JSON request. The fake capture records the values parsed from them.
    EXPECT_EQ(client.request("start", R"(,"fps":60,"bitrate":25000000,"monitor":0,"cursor":true)", 1200),
              R"({"id":1,"ok":true,"width":1920,"height":1080})");
    // The worker stops any capture before starting a new one, so the fake records "stop" first and
    // then the start arguments in the order sent.
    EXPECT_EQ(capture.takeCalls(), (std::vector<std::string>{"stop", "start 60 25000000 0 true"}));
}

TEST_F(ClientWithWorkerTest, FramesReachTheCallbackWithTheKeyFlag) {
    std::mutex mutex;
    std::vector<std::pair<bool, std::vector<uint8_t>>> frames;
    // The mutex guards frames because the test thread reads the vector inside eventually() while
    // frames are still being delivered.
    client.setFrameCallback([&](bool key, std::vector<uint8_t> data) {
        std::lock_guard lock(mutex);
        frames.emplace_back(key, std::move(data));
    });
    ASSERT_TRUE(client.connect());
    ASSERT_TRUE(client.request("start", "", 1200));
    // The first argument of emit is the key flag. The bytes must arrive unchanged and in emission
    // order, as the checks below show.
    capture.emit(true, {0, 0, 0, 1, 0x67});
    capture.emit(false, {0, 0, 1, 0x41});
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return frames.size() == 2;
    }));
    EXPECT_EQ(frames[0], (std::pair<bool, std::vector<uint8_t>>{true, {0, 0, 0, 1, 0x67}}));
    EXPECT_EQ(frames[1], (std::pair<bool, std::vector<uint8_t>>{false, {0, 0, 1, 0x41}}));
}

TEST_F(ClientWithWorkerTest, InputReachesTheInjectorInOrderAndDisconnectReleasesIt) {
    ASSERT_TRUE(client.connect());
    // The client may merge the 200 moves, so the number of records is not fixed. The test only
    // waits until the last record is the keyboard one.
    for (int i = 0; i < 200; ++i) {
        client.sendInput(R"({"t":"m","x":0.5,"y":0.5})");
    }
    client.sendInput(R"({"t":"k","vk":65,"d":true})");
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(sink.mutex);
        return !sink.records.empty() && sink.records.back().type == NativeInput::Type::Keyboard;
    }));
    const auto records = sink.take();
    // Whatever was merged, every injected move is at the one position sent.
    for (size_t i = 0; i + 1 < records.size(); ++i) {
        // The sent position 0.5 is half of the 0 to 65536 absolute range: 0.5 × 65536 = 32768.
        EXPECT_EQ(records[i], test::mouse(32768, 32768, NativeInput::kMove | NativeInput::kAbsolute));
    }
    EXPECT_EQ(records.back(), test::key(65, 0, 0));

    // Closing the client makes the worker release the key still held. The A pressed above arrives
    // as exactly one key-up record.
    client.close();
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(sink.mutex);
        return !sink.records.empty();
    }));
    EXPECT_EQ(sink.take(), std::vector<NativeInput>{test::key(65, 0, NativeInput::kKeyUp)});
}

// The first client holds the pipe when the second starts connecting. The second connect must wait
// rather than fail, then succeed once the first closes.
TEST_F(ClientWithWorkerTest, SecondClientWaitsForBusyPipeThenGetsIn) {
    ASSERT_TRUE(client.connect());
    HostPipeClient second(path);
    auto connecting = std::async(std::launch::async, [&] { return second.connect(); });
    // The sleep makes sure the second connect is already waiting when the first client leaves.
    std::this_thread::sleep_for(300ms);
    client.close();
    EXPECT_TRUE(connecting.get());
    EXPECT_TRUE(second.request("ping", "", 1200));
}

// No worker runs here. A socket path that does not exist makes connect fail and leaves the client
// disconnected, and sendInput then returns quietly.
TEST(HostPipeClientTest, ConnectFailsWhenNoPipeExists) {
    test::TempDir dir;
    HostPipeClient client(dir.file("absent.sock"));
    EXPECT_FALSE(client.connect());
    EXPECT_FALSE(client.connected());
    client.sendInput(R"({"t":"k","vk":65,"d":true})");  // dropped, no crash
}

// A server that accepts and then does what the test says instead of replying.
class BareServerTest : public ::testing::Test {
protected:
    // The bare listener never replies on its own. Each test plays the server by hand through
    // acceptOne.
    void SetUp() override { listener = ipc::createPipeListener(path, {}, stop); }
    // Blocks in accept, which is why the tests run it through std::async before calling
    // client.connect().
    std::unique_ptr<ipc::PipeConnection> acceptOne() {
        auto outcome = listener->accept();
        return std::move(outcome.client);
    }

    test::TempDir dir;
    std::string path = dir.file("pipe.sock");
    ipc::StopSignal stop;
    std::unique_ptr<ipc::PipeListener> listener;
    HostPipeClient client{path};
};

// The server keeps the connection for 200 ms and then hands it back. serverDone consumes that
// future, which destroys the connection while the request is still waiting on a 20 s time-out.
TEST_F(BareServerTest, RequestFailsAsSoonAsTheServerGoesAway) {
    auto server = std::async(std::launch::async, [&] {
        auto connection = acceptOne();
        std::this_thread::sleep_for(200ms);
        return connection;  // closed when the future is consumed
    });
    ASSERT_TRUE(client.connect());
    auto serverDone = std::async(std::launch::async, [&] { server.get(); });
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.request("ping", "", 20000));
    // Far below the time-out: the end of the pipe ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 15s);
    EXPECT_FALSE(client.connected());
    serverDone.get();
}

// A reply that never arrives only fails the request. The connection stays up, and a request with a
// 0 ms time-out fails at once.
TEST_F(BareServerTest, RequestWithoutReplyTimesOutAndConnectionStays) {
    auto server = std::async(std::launch::async, [&] { return acceptOne(); });
    ASSERT_TRUE(client.connect());
    auto connection = server.get();
    EXPECT_FALSE(client.request("ping", "", 100));
    EXPECT_TRUE(client.connected());
    EXPECT_FALSE(client.request("ping", "", 0));
}

// The server sends four zero bytes, which the client reads as a zero message length. The client's
// reader drops the connection on its own, with no request pending.
TEST_F(BareServerTest, InvalidLengthFromTheServerBreaksTheConnection) {
    auto server = std::async(std::launch::async, [&] { return acceptOne(); });
    ASSERT_TRUE(client.connect());
    auto connection = server.get();
    const uint8_t zero[4] = {0, 0, 0, 0};
    ASSERT_EQ(connection->writeAll(zero, 4, 1000), ipc::PipeConnection::WriteResult::Ok);
    // Polls for up to about three seconds for the reader to notice.
    for (int i = 0; i < 300 && client.connected(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(client.connected());
}

// The server never reads, so an 8 << 20 = 8388608-byte payload cannot be written within 1200 ms.
// Unlike a reply time-out, a write that cannot complete leaves the client disconnected.
TEST_F(BareServerTest, WriteThatCannotCompleteMarksTheConnectionBroken) {
    auto server = std::async(std::launch::async, [&] { return acceptOne(); });
    ASSERT_TRUE(client.connect());
    auto connection = server.get();  // never reads
    const std::string bulk = "," + std::string(8 << 20, ' ');
    EXPECT_FALSE(client.request("big", bulk, 1200));
    EXPECT_FALSE(client.connected());
}

}  // namespace
}  // namespace corvane
