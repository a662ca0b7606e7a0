// The worker with the capture engine behind it, seen from the plug-in's pipe
// client: the real X11 + FFmpeg engine on a private Xvfb, and the engine over
// a scripted pipeline where the screen itself is not the point.
#include "capture/fake/fake_capture_pipeline.h"
#include "plugin/host_client/host_pipe_client.h"
#include "service/engine_capture.h"
#include "service/service_log.h"
#include "service/worker.h"

#include "../capture/x11_painter.h"
#include "fakes.h"
#include "temp_dir.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace corvane {
namespace {

using namespace std::chrono_literals;

// Fifteen seconds for each reply. A reply that misses this deadline becomes the "(no reply)" text
// in request(), so the failure shows up as a mismatched string.
constexpr int kReplyTimeoutMs = 15000;  // opening a screen and an encoder under load

// One frame as the client's frame callback delivers it: the key flag and the encoded bytes.
// FrameLog keeps these in arrival order.
struct ReceivedFrame {
    bool key = false;
    std::vector<uint8_t> data;
};

// Frames as the client's reader thread hands them over.
class FrameLog {
public:
    // Runs on the client's reader thread. Notifying under the lock wakes any test thread blocked
    // in waitFor, so it rechecks the count.
    void add(bool key, std::vector<uint8_t> data) {
        std::lock_guard lock(mutex_);
        frames_.push_back({key, std::move(data)});
        changed_.notify_all();
    }
    // Returns true once at least count frames have arrived in total, not count new ones, and false
    // after 30 seconds. For example, waitFor(2) called after one frame returns when the second
    // frame lands.
    bool waitFor(size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [&] { return frames_.size() >= count; });
    }
    // Returns a copy, so the test can index it while the reader thread keeps appending.
    std::vector<ReceivedFrame> frames() {
        std::lock_guard lock(mutex_);
        return frames_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ReceivedFrame> frames_;
};

// Polls every 10 ms for up to 3000 rounds, about 30 seconds. It checks once more after the last
// sleep, so a condition that turns true right at the deadline still counts.
bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 3000; ++i) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

// A start code only counts when bytes follow it. {0,0,0,1} alone fails the four-byte test, because
// the size must exceed 4, and it fails the three-byte test because its third byte is 0, not 1.
bool startsWithStartCode(const std::vector<uint8_t>& data) {
    const std::vector<uint8_t> four{0, 0, 0, 1};
    const std::vector<uint8_t> three{0, 0, 1};
    return (data.size() > 4 && std::equal(four.begin(), four.end(), data.begin())) ||
           (data.size() > 3 && std::equal(three.begin(), three.end(), data.begin()));
}

class WorkerEngineTest : public ::testing::Test {
protected:
    // The log opens before the worker starts, so the worker's lines are written. The frame
    // callback is set before connecting, so no frame arrives without a handler. Connect is retried
    // until it succeeds, as the socket may not accept at once.
    void startWorker(std::unique_ptr<EngineCapture> engine) {
        log.open();
        capture = std::move(engine);
        worker = std::make_unique<Worker>(log, *capture, sink, nullptr);
        worker->start(stop, path, ipc::PipeAccess{});
        client.setFrameCallback([this](bool key, std::vector<uint8_t> data) { frames.add(key, std::move(data)); });
        ASSERT_TRUE(eventually([&] { return client.connect(); }));
    }
    // The client leaves first, then the stop signal is raised and the worker is stopped. The
    // worker is still null when SetUp skipped before startWorker, hence the check.
    void TearDown() override {
        client.close();
        stop.set();
        if (worker) {
            worker->stop();
        }
    }

    // The fields text is appended after the command by the client. Each call takes the client's
    // next id, which is why the expected replies within a test count 1, 2, 3.
    std::string request(const std::string& command, const std::string& fields = "") {
        return client.request(command, fields, kReplyTimeoutMs).value_or("(no reply)");
    }
    // Rereads the whole log file on every call, so it sees lines the worker thread wrote since the
    // last check.
    bool logHas(const std::string& text) { return test::readFile(log.path()).find(text) != std::string::npos; }
    // The sink is filled from the worker's thread, so the search holds the sink's own mutex.
    bool sinkHas(const NativeInput& record) {
        std::lock_guard lock(sink.mutex);
        return std::find(sink.records.begin(), sink.records.end(), record) != sink.records.end();
    }
    // Holds a key down, then leaves: the worker must stop the capture and let the key go.
    void holdKeyAndDisconnect() {
        client.sendInput(R"({"t":"k","vk":65,"d":true})");
        // Waiting until the press is recorded means the later key-up can only come from the
        // disconnect, not from a press still in flight.
        ASSERT_TRUE(eventually([&] { return sinkHas(test::key(65, 0, 0)); }));
        client.close();
        ASSERT_TRUE(eventually([&] { return logHas("IPC: клиент отключился"); }));
        // The capture's stop is polled rather than checked once, while the key-up is expected to
        // be recorded by the time the worker stops the capture.
        EXPECT_TRUE(eventually([&] { return !capture->running(); }));
        EXPECT_TRUE(sinkHas(test::key(65, 0, NativeInput::kKeyUp)));
    }

    test::TempDir dir;
    std::string path = dir.file("pipe.sock");
    ServiceLog log{dir.file("service.log")};
    test::RecordingInputSink sink;
    ipc::StopSignal stop;
    std::unique_ptr<EngineCapture> capture;
    std::unique_ptr<Worker> worker;
    FrameLog frames;
    HostPipeClient client{path};  // declared last: closed before the worker goes
};

class WorkerRealEngineTest : public WorkerEngineTest {
protected:
    // The virtual screen's size, which both the monitors label and the start reply must report.
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;

    void SetUp() override {
        if (!xvfb.running()) {
            // Without a virtual display there is nothing to capture, so the test is skipped rather
            // than failed; the worker stays null.
            GTEST_SKIP() << "Xvfb could not be started";
        }
        // The worker takes its X display from the environment, as under the watchdog.
        setenv("DISPLAY", xvfb.display().c_str(), 1);
        painter = std::make_unique<test::X11Painter>(xvfb.display());
        ASSERT_TRUE(painter->connected());
        // A full-screen picture is painted before the worker starts, so the first capture has
        // content to encode.
        painter->put(test::desktopPicture(kWidth, kHeight, 0));
        startWorker(std::make_unique<EngineCapture>());
    }

    // Members are built before SetUp runs, so the display already exists when SetUp checks it and
    // reads its name.
    test::Xvfb xvfb{kWidth, kHeight};
    std::unique_ptr<test::X11Painter> painter;
};

TEST_F(WorkerRealEngineTest, StartAnswersTheScreenSizeAndStreamsKeyFrameFirst) {
    EXPECT_EQ(request("monitors"), R"j({"id":1,"ok":true,"monitors":["1: 640x480 (основной)"]})j");
    EXPECT_EQ(request("start", R"(,"fps":30,"bitrate":4000000)"), R"({"id":2,"ok":true,"width":640,"height":480})");
    // The first frame arrives with no screen change. Painting a 200x100 picture at 40,30 then
    // changes the screen so that a second frame follows.
    ASSERT_TRUE(frames.waitFor(1));
    painter->put(test::desktopPicture(200, 100, 1), 40, 30);
    ASSERT_TRUE(frames.waitFor(2));

    const std::vector<ReceivedFrame> received = frames.frames();
    // Only the first frame must be a key frame, but every frame must begin with a start code.
    EXPECT_TRUE(received[0].key);
    for (const ReceivedFrame& frame : received) {
        EXPECT_TRUE(startsWithStartCode(frame.data));
    }
    // The start line ends with the encoder's name, which depends on the machine, so only its
    // prefix is matched. Likewise the encoderName reply only has to be non-empty.
    EXPECT_TRUE(logHas("захват запущен: 640x480, 30 fps, 4000000 бит/с, кодировщик "));
    EXPECT_NE(request("encoderName"), R"({"id":3,"ok":true,"name":""})");

    holdKeyAndDisconnect();
}

class WorkerFakeEngineTest : public WorkerEngineTest {
protected:
    // The fake pipeline takes its scripted outputs and open errors from the shared world, which
    // the test keeps so it can drive and inspect the pipeline.
    void SetUp() override { startWorker(std::make_unique<EngineCapture>(fake::fakePipelineFactory(world))); }

    // One screen change whose encoder output is bytes.
    void frameWithOutput(std::vector<uint8_t> bytes, bool cleanPoint) {
        {
            std::lock_guard lock(world->mutex);
            // The output is queued under the world's mutex before the event is pushed, so the
            // pipeline finds the bytes when it handles the change.
            world->outputs.push_back({std::move(bytes), cleanPoint});
        }
        world->pushEvent({});
    }

    std::shared_ptr<fake::FakeCaptureWorld> world = std::make_shared<fake::FakeCaptureWorld>();
};

TEST_F(WorkerFakeEngineTest, FramesReachTheClientInOrderAndDisconnectEndsThePipeline) {
    // The fake screen is 64x48, and that is what start answers.
    EXPECT_EQ(request("start"), R"({"id":1,"ok":true,"width":64,"height":48})");
    // The clean-point flag given here is what reaches the client as the key flag.
    frameWithOutput({0, 0, 0, 1, 0x65, 0xAA}, true);
    frameWithOutput({0, 0, 0, 1, 0x41, 0xBB}, false);
    ASSERT_TRUE(frames.waitFor(2));
    const std::vector<ReceivedFrame> received = frames.frames();
    EXPECT_TRUE(received[0].key);
    EXPECT_EQ(received[0].data, (std::vector<uint8_t>{0, 0, 0, 1, 0x65, 0xAA}));
    EXPECT_FALSE(received[1].key);
    EXPECT_EQ(received[1].data, (std::vector<uint8_t>{0, 0, 0, 1, 0x41, 0xBB}));

    // After the disconnect no pipeline is alive, and the single stream was ended exactly once.
    holdKeyAndDisconnect();
    std::lock_guard lock(world->mutex);
    EXPECT_EQ(world->pipelinesAlive, 0);
    EXPECT_EQ(world->endStreams, 1);
}

TEST_F(WorkerFakeEngineTest, FailedStartLeavesNothingRunningAndTheNextStartStreams) {
    {
        std::lock_guard lock(world->mutex);
        // The scripted open error must come back verbatim as the error text of the start reply.
        world->openError = "DuplicateOutput: захват экрана занят";
    }
    EXPECT_EQ(request("start"), R"({"id":1,"ok":false,"error":"DuplicateOutput: захват экрана занят"})");
    EXPECT_FALSE(capture->running());
    EXPECT_FALSE(logHas("захват запущен"));
    {
        std::lock_guard lock(world->mutex);
        EXPECT_EQ(world->pipelinesAlive, 0);
        // Clearing the error lets the second start open a pipeline normally.
        world->openError.clear();
    }
    // The frame sender was stopped with the failed start; the next start must bring it back.
    EXPECT_EQ(request("start"), R"({"id":2,"ok":true,"width":64,"height":48})");
    frameWithOutput({0, 0, 0, 1, 0x65}, true);
    ASSERT_TRUE(frames.waitFor(1));
    EXPECT_TRUE(frames.frames()[0].key);
}

TEST_F(WorkerFakeEngineTest, RestartReplacesTheRunningCaptureAndCommandsAreAnswered) {
    EXPECT_EQ(request("start", R"(,"fps":30,"bitrate":8000000)"), R"({"id":1,"ok":true,"width":64,"height":48})");
    // A second start while one is running ends the first pipeline's stream and leaves exactly one
    // pipeline alive.
    EXPECT_EQ(request("start", R"(,"fps":90,"bitrate":100)"), R"({"id":2,"ok":true,"width":64,"height":48})");
    {
        std::lock_guard lock(world->mutex);
        EXPECT_EQ(world->endStreams, 1);
        EXPECT_EQ(world->pipelinesAlive, 1);
    }
    // The log shows the values as asked for, before the engine limits them.
    EXPECT_TRUE(logHas("захват запущен: 64x48, 30 fps, 8000000 бит/с, кодировщик Fake H.264 (ПРОГРАММНЫЙ)"));
    EXPECT_TRUE(logHas("захват запущен: 64x48, 90 fps, 100 бит/с, кодировщик Fake H.264 (ПРОГРАММНЫЙ)"));
    EXPECT_EQ(request("encoderName"), R"j({"id":3,"ok":true,"name":"Fake H.264 (ПРОГРАММНЫЙ)"})j");

    // setBitrate, requestKeyframe and stop are each answered ok, and after stop the capture no
    // longer runs.
    EXPECT_EQ(request("setBitrate", R"(,"bitrate":6000000)"), R"({"id":4,"ok":true})");
    EXPECT_EQ(request("requestKeyframe"), R"({"id":5,"ok":true})");
    EXPECT_EQ(request("stop"), R"({"id":6,"ok":true})");
    EXPECT_FALSE(capture->running());
}

}  // namespace
}  // namespace corvane
