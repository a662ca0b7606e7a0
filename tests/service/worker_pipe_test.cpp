// The worker over the real transport: a raw client speaks the wire format to
// a worker with a fake capture and a recording input sink.
#include "ipc/message.h"
#include "ipc/pipe_transport.h"
#include "service/service_log.h"
#include "service/worker.h"

#include "fakes.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace corvane {
namespace {

using ipc::MsgType;
using namespace std::chrono_literals;

// Speaks the wire format directly through the pipe transport, so the tests can send malformed or
// unexpected messages that a protocol client would not.
class RawClient {
public:
    explicit RawClient(const std::string& path) {
        // Connects with a two-second limit. The outcome kind is kept so a test can tell Connected
        // from Busy or Refused; send and read treat a missing connection as failure.
        auto outcome = ipc::connectPipe(path, 2000);
        kind = outcome.kind;
        connection = std::move(outcome.connection);
    }
    bool send(MsgType type, const std::string& text) {
        const auto bytes = ipc::encodeMessage(type, text.data(), text.size());
        return sendRaw(bytes);
    }
    bool sendRaw(const std::vector<uint8_t>& bytes) {
        // Fails when there is no connection or when the write does not finish within 1.5 seconds.
        return connection && connection->writeAll(bytes.data(), bytes.size(), 1500) == ipc::PipeConnection::WriteResult::Ok;
    }
    // The next message, or type 0 when the stream ended.
    ipc::Message read() {
        ipc::Message message;
        uint32_t bad = 0;
        // Any read result other than Ok, including a plain end of stream, becomes type 0.
        if (!connection || ipc::readMessage(*connection, message, bad) != ipc::ReadResult::Ok) {
            message.type = MsgType(0);
        }
        return message;
    }
    // Takes the next message as the reply. A frame arriving first would fail the type check, so
    // tests that expect frames call read() directly.
    std::string request(const std::string& text) {
        send(MsgType::Request, text);
        const ipc::Message reply = read();
        EXPECT_EQ(reply.type, MsgType::Reply);
        return std::string(reply.payload.begin(), reply.payload.end());
    }

    ipc::ConnectOutcome::Kind kind;
    std::unique_ptr<ipc::PipeConnection> connection;
};

class WorkerPipeTest : public ::testing::Test {
protected:
    void SetUp() override {
        log.open();
        // The worker member is built with the fixture from the log, capture and sink declared
        // before it. It only starts serving here, after the log is open.
        worker.start(stop, path, ipc::PipeAccess{});
    }
    void TearDown() override {
        stop.set();
        worker.stop();
    }

    std::string logText() { return test::readFile(log.path()); }
    // The server logs a client's departure after its connection handler ran.
    void waitForLog(const std::string& line) {
        for (int i = 0; i < 200 && logText().find(line) == std::string::npos; ++i) {
            std::this_thread::sleep_for(10ms);
        }
    }

    test::TempDir dir;
    std::string path = dir.file("pipe.sock");
    ServiceLog log{dir.file("service.log")};
    test::FakeCapture capture;
    test::RecordingInputSink sink;
    ipc::StopSignal stop;
    Worker worker{log, capture, sink, nullptr};
};

struct ReplyCase {
    const char* request;
    const char* reply;
};

// Each case sends one request on a fresh connection and compares the whole reply text.
class WorkerReplyTest : public WorkerPipeTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(WorkerReplyTest, AnswersWithTheExactText) {
    capture.encoder = "Enc \"x\"\t (аппаратный)";
    capture.monitorLabels = {"1: 1920x1080 (основной)", "2: 1280x1024"};
    // These values exercise escaping and rounding. The quote and the tab in the encoder name come
    // back as \" and \t. Stats print fps with one decimal and times with two, so 59.94 becomes
    // 59.9, 30 becomes 30.0, 1.234 becomes 1.23 and 4.5 becomes 4.50.
    capture.statsValue = {59.94, 30, 1.234, 4.5};
    RawClient client(path);
    ASSERT_EQ(client.kind, ipc::ConnectOutcome::Connected);
    EXPECT_EQ(client.request(GetParam().request), GetParam().reply);
}

// The table also pins the id and command rules. Names match case-sensitively, so Ping is unknown.
// A missing id, or one written with a plus sign, answers as id 0. Leading zeros still read as
// decimal, so 0042 is 42. Text that is not JSON still gets one error reply with id 0.
INSTANTIATE_TEST_SUITE_P(
    Table, WorkerReplyTest,
    ::testing::Values(
        ReplyCase{R"({"id":1,"cmd":"ping"})", R"({"id":1,"ok":true,"pong":true})"},
        ReplyCase{R"({"id":2,"cmd":"canCapture"})", R"({"id":2,"ok":true,"value":true})"},
        ReplyCase{R"({"id":3,"cmd":"monitors"})",
                  R"j({"id":3,"ok":true,"monitors":["1: 1920x1080 (основной)","2: 1280x1024"]})j"},
        ReplyCase{R"({"id":4,"cmd":"encoderName"})", R"j({"id":4,"ok":true,"name":"Enc \"x\"\t (аппаратный)"})j"},
        ReplyCase{R"({"id":5,"cmd":"start","fps":60})", R"({"id":5,"ok":true,"width":1920,"height":1080})"},
        ReplyCase{R"({"id":6,"cmd":"stop"})", R"({"id":6,"ok":true})"},
        ReplyCase{R"({"id":7,"cmd":"setBitrate","bitrate":8000000})", R"({"id":7,"ok":true})"},
        ReplyCase{R"({"id":8,"cmd":"setFps","fps":25})", R"({"id":8,"ok":true})"},
        ReplyCase{R"({"id":9,"cmd":"setCursor","on":true})", R"({"id":9,"ok":true})"},
        ReplyCase{R"({"id":10,"cmd":"requestKeyframe"})", R"({"id":10,"ok":true})"},
        ReplyCase{R"({"id":11,"cmd":"stats"})",
                  R"({"id":11,"ok":true,"captureFps":59.9,"encodeFps":30.0,"captureMs":1.23,"encodeMs":4.50})"},
        ReplyCase{R"({"id":12,"cmd":"Ping"})", R"({"id":12,"ok":false,"error":"неизвестная команда"})"},
        ReplyCase{R"({"id":13})", R"({"id":13,"ok":false,"error":"неизвестная команда"})"},
        ReplyCase{R"({"cmd":"ping"})", R"({"id":0,"ok":true,"pong":true})"},
        ReplyCase{R"({"id":0042,"cmd":"ping"})", R"({"id":42,"ok":true,"pong":true})"},
        ReplyCase{R"({"id":+7,"cmd":"ping"})", R"({"id":0,"ok":true,"pong":true})"},
        ReplyCase{"not json at all", R"({"id":0,"ok":false,"error":"неизвестная команда"})"}));

TEST_F(WorkerPipeTest, CommandsReachTheCaptureWithDefaultsAndAreLogged) {
    RawClient client(path);
    client.request(R"({"id":1,"cmd":"start"})");
    client.request(R"({"id":2,"cmd":"start","fps":60,"bitrate":25000000,"monitor":1,"cursor":true})");
    client.request(R"({"id":3,"cmd":"setBitrate"})");
    client.request(R"({"id":4,"cmd":"setFps"})");
    client.request(R"({"id":5,"cmd":"setCursor"})");
    // Each start is preceded by a stop. Missing fields take defaults: fps 30, bitrate 15000000,
    // monitor 0, cursor off. setBitrate, setFps and setCursor without a value use the same
    // defaults.
    EXPECT_EQ(capture.takeCalls(),
              (std::vector<std::string>{"stop", "start 30 15000000 0 false", "stop", "start 60 25000000 1 true",
                                        "setBitrate 15000000", "setFps 30", "setCursor false"}));
    const std::string text = logText();
    EXPECT_NE(text.find("CONTROL id=2 cmd=start"), std::string::npos);
    // The start line logs the fake's 1920x1080 size together with the requested fps and bitrate.
    EXPECT_NE(text.find("захват запущен: 1920x1080, 60 fps, 25000000 бит/с, кодировщик "), std::string::npos);
}

TEST_F(WorkerPipeTest, FailedStartAnswersTheEscapedErrorAndLogsNoStartLine) {
    capture.startResult = {false, 0, 0, "DuplicateOutput: захват экрана занят"};
    RawClient client(path);
    EXPECT_EQ(client.request(R"({"id":1,"cmd":"start"})"),
              R"({"id":1,"ok":false,"error":"DuplicateOutput: захват экрана занят"})");
    // A failed start writes no start line.
    EXPECT_EQ(logText().find("захват запущен"), std::string::npos);
}

TEST_F(WorkerPipeTest, FramesArriveAsFrameMessagesWithTheKeyFlag) {
    RawClient client(path);
    client.request(R"({"id":1,"cmd":"start"})");
    capture.emit(true, {0, 0, 0, 1, 0x65});
    capture.emit(false, {});
    ipc::Message first = client.read();
    EXPECT_EQ(first.type, MsgType::Frame);
    // A frame payload is the key flag as one byte, 1 or 0, followed by the data. The empty frame
    // still carries that one byte.
    EXPECT_EQ(first.payload, (std::vector<uint8_t>{1, 0, 0, 0, 1, 0x65}));
    ipc::Message second = client.read();
    EXPECT_EQ(second.type, MsgType::Frame);
    EXPECT_EQ(second.payload, (std::vector<uint8_t>{0}));
}

TEST_F(WorkerPipeTest, DisconnectStopsTheCaptureAndReleasesHeldInput) {
    {
        RawClient client(path);
        client.request(R"({"id":1,"cmd":"start"})");
        client.send(MsgType::Input, R"({"t":"k","vk":65,"d":true})");
        client.send(MsgType::Input, R"({"t":"b","b":0,"d":true,"x":0.25,"y":0.75})");
        client.request(R"({"id":2,"cmd":"ping"})");  // input is applied before this reply
        capture.takeCalls();
        // Clearing the calls and records here leaves only what the disconnect itself causes.
        sink.take();
    }
    // Leaving the block closes the connection. The worker's cleanup is done once the disconnect
    // line appears.
    waitForLog("IPC: клиент отключился");
    EXPECT_FALSE(capture.running);
    EXPECT_EQ(capture.takeCalls(), (std::vector<std::string>{"stop"}));
    // Held input is released with the button first, at the last position sent (0.25, 0.75 arrive
    // as 16384, 49151), then the key.
    EXPECT_EQ(sink.take(), (std::vector<NativeInput>{test::mouse(16384, 49151, 0x8005),
                                                     test::key(65, 0, NativeInput::kKeyUp)}));
    // Frames with no client are dropped, not queued for the next one.
    capture.emit(true, {1, 2, 3});
    // The next client's first message must be the ping reply. A frame kept from before the
    // connection would come first and fail the type check in request().
    RawClient next(path);
    EXPECT_EQ(next.request(R"({"id":1,"cmd":"ping"})"), R"({"id":1,"ok":true,"pong":true})");
}

TEST_F(WorkerPipeTest, FaultyRecordsAreLoggedOncePerClient) {
    const auto occurrences = [&](const std::string& line) {
        const std::string text = logText();
        size_t n = 0;
        // Counts every occurrence, searching on from one past each match.
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
            ++n;
        }
        return n;
    };
    for (size_t client = 1; client <= 2; ++client) {
        {
            RawClient raw(path);
            for (int i = 0; i < 3; ++i) {
                // 1e400 does not fit in a double, so dy is out of range and each record is
                // rejected. There are three bad records per client but only one log line for them.
                raw.send(MsgType::Input, R"({"t":"w","dy":1e400})");
            }
            raw.request(R"({"id":1,"cmd":"ping"})");  // input is applied before this reply
        }
        // Waiting for the n-th disconnect line means the n-th client is fully handled, so after
        // round n the warning count must be exactly n.
        for (int i = 0; i < 200 && occurrences("IPC: клиент отключился") < client; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_EQ(occurrences("Ввод: запись отклонена: поле \"dy\" вне допустимого диапазона"), client);
    }
    // No rejected record ever reached the sink.
    EXPECT_TRUE(sink.take().empty());
}

TEST_F(WorkerPipeTest, RepliesAndFramesFromOtherTypesAreIgnored) {
    RawClient client(path);
    // Reply, Frame and unknown type 9 messages from a client are dropped without acting on the
    // command inside them and without closing the connection; the following ping is still
    // answered.
    client.send(MsgType::Reply, R"({"id":1,"cmd":"stop"})");
    client.send(MsgType::Frame, R"({"id":1,"cmd":"stop"})");
    client.send(MsgType(9), R"({"id":1,"cmd":"stop"})");
    EXPECT_EQ(client.request(R"({"id":5,"cmd":"ping"})"), R"({"id":5,"ok":true,"pong":true})");
    EXPECT_TRUE(capture.takeCalls().empty());
}

class BadLengthTest : public WorkerPipeTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(BadLengthTest, DropsTheClientAndLogsTheLength) {
    const uint32_t length = GetParam();
    RawClient client(path);
    // Sends a four-byte little-endian length, then a single byte. The worker rejects the length,
    // logs it and closes the connection, so read sees the end of the stream as type 0.
    client.sendRaw({uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24), 1});
    EXPECT_EQ(client.read().type, MsgType(0));
    waitForLog("IPC: клиент отключился");
    EXPECT_NE(logText().find("IPC: подозрительная длина кадра " + std::to_string(length) + " — рву клиента"),
              std::string::npos);
    // The server keeps accepting new clients after dropping one.
    RawClient next(path);
    EXPECT_EQ(next.request(R"({"id":1,"cmd":"ping"})"), R"({"id":1,"ok":true,"pong":true})");
}

// Zero and 0x01000001, one more than 2^24, are both rejected as lengths.
INSTANTIATE_TEST_SUITE_P(Table, BadLengthTest, ::testing::Values(0u, 0x01000001u));

TEST_F(WorkerPipeTest, CommandNamesAreLoggedEscapedAndCut) {
    RawClient client(path);
    const std::string forged = "x\n00:00:00.000 IPC: клиент отключился";
    // A command name holding a newline and a fake time stamp must not start a log line of its own;
    // it is logged with the newline escaped as \n.
    client.request(R"({"id":1,"cmd":")" + forged + R"("})");
    client.request(R"({"id":2,"cmd":")" + std::string(500, 'a') + R"("})");
    const std::string text = logText();
    EXPECT_NE(text.find(R"(CONTROL id=1 cmd=x\n00:00:00.000 IPC)"), std::string::npos) << text;
    EXPECT_EQ(text.find("\n00:00:00.000 IPC"), std::string::npos) << "no line of the client's making";
    // A 500-character name is cut to its first 64 characters in the log line.
    EXPECT_NE(text.find("CONTROL id=2 cmd=" + std::string(64, 'a') + "\n"), std::string::npos);
}

TEST_F(WorkerPipeTest, ARefusedClientIsLoggedOnceAMinute) {
    // Connecting as another user requires setuid, hence root.
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to connect as another user";
    }
    // The socket's directory is opened to everyone, so the other user reaches the worker and is
    // refused there by uid, as the log line shows.
    std::filesystem::permissions(std::filesystem::path(path).parent_path(), std::filesystem::perms::all);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const pid_t child = fork();
        if (child == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0) {
                // Exit code 10 marks a failed identity switch. Otherwise the child's exit status
                // is the connect outcome kind, which the parent compares with Refused.
                _exit(10);
            }
            _exit(int(ipc::connectPipe(path, 1000).kind));
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_EQ(WEXITSTATUS(status), int(ipc::ConnectOutcome::Refused));
    }
    RawClient allowed(path);  // served after the refusals: they are all handled
    ASSERT_EQ(allowed.request(R"({"id":1,"cmd":"ping"})"), R"({"id":1,"ok":true,"pong":true})");
    const std::string text = logText();
    const std::string line = "IPC: отказано в доступе (uid 65534";
    const size_t first = text.find(line);
    ASSERT_NE(first, std::string::npos) << text;
    // Three refusals within the test produce a single log line.
    EXPECT_EQ(text.find(line, first + 1), std::string::npos) << text;
}

TEST_F(WorkerPipeTest, SecondClientIsBusyUntilTheFirstLeaves) {
    auto first = std::make_unique<RawClient>(path);
    ASSERT_EQ(first->kind, ipc::ConnectOutcome::Connected);
    // The temporary client is reported Busy while the first one holds the connection, and it is
    // destroyed at the end of this statement.
    EXPECT_EQ(RawClient(path).kind, ipc::ConnectOutcome::Busy);
    // Destroying the first client closes its connection, so the next connect succeeds.
    first.reset();
    RawClient second(path);
    ASSERT_EQ(second.kind, ipc::ConnectOutcome::Connected);
    EXPECT_EQ(second.request(R"({"id":1,"cmd":"ping"})"), R"({"id":1,"ok":true,"pong":true})");
    const std::string text = logText();
    EXPECT_NE(text.find("IPC: клиент подключился"), std::string::npos);
}

struct DaclCase {
    std::vector<std::string> users;
    std::string dacl;
};

class WorkerPipeDaclTest : public ::testing::TestWithParam<DaclCase> {};

TEST_P(WorkerPipeDaclTest, GrantsSystemAdministratorsAndTheNamedUsersOnly) {
    // The expected text is an SDDL DACL: full access (GA) for local system (SY) and administrators
    // (BA), then read-write (GRGW) for each named user.
    EXPECT_EQ(workerPipeDacl(GetParam().users), GetParam().dacl);
}

const std::string kSystemAndAdministrators = "D:(A;;GA;;;SY)(A;;GA;;;BA)";

// S-1-5-18 and an empty entry add no user entry, and a repeated SID is granted once. "IU", the
// bare "S-1-" and text that would close the entry and open another are all left out.
INSTANTIATE_TEST_SUITE_P(
    Users, WorkerPipeDaclTest,
    ::testing::Values(
        // At the log-on screen nobody is logged on: no user at all.
        DaclCase{{"S-1-5-18", ""}, kSystemAndAdministrators},
        DaclCase{{"S-1-5-18", "S-1-5-21-11-22-33-1001"}, kSystemAndAdministrators + "(A;;GRGW;;;S-1-5-21-11-22-33-1001)"},
        // A worker run by hand by the logged-on user: granted once.
        DaclCase{{"S-1-5-21-11-22-33-1001", "S-1-5-21-11-22-33-1001"},
                 kSystemAndAdministrators + "(A;;GRGW;;;S-1-5-21-11-22-33-1001)"},
        // Nothing but a SID reaches the descriptor text.
        DaclCase{{"S-1-5-21-1)(A;;GA;;;WD", "IU", "S-1-"}, kSystemAndAdministrators}));

}  // namespace
}  // namespace corvane
