// The real corvane_video_plugin library, loaded through the application's
// registrar and driven through CorvaneVideo: the methods' answers and errors,
// the missing plug-in, capture through a stand-in or the real host service
// and in-process on a private Xvfb, and decoding what was captured.
#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <thread>

#include "app/corvane_video/corvane_video.h"
#include "app/corvane_video/plugin_call.h"
#include "app/corvane_video/video_plugin_error.h"
#include "app/corvane_video/video_plugin_host.h"
#include "ipc/pipe_transport.h"
#include "tests/service/spawned_child.h"
#include "tests/service/temp_dir.h"
#include "xvfb.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using toolkit::EncodableMap;
using toolkit::EncodableValue;

// Runs the event loop until done() or the time is up.
bool spinUntil(const std::function<bool()>& done, int ms = 10000) {
    // processEvents runs events for at most 20 ms per turn, so done() is checked about every 20
    // ms. The last call gives the answer even when the clock ran out just as done() became true.
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

// Runs a task to its end on the event loop and gives its result or raises
// its error (QCoro::waitFor never returns from a task that raises).
template <typename T>
T run(QCoro::Task<T> task) {
    // A void task has no value to keep, so a bool marks that it finished. The optional stays empty
    // if the task raised.
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    std::exception_ptr error;
    bool done = false;
    // The wrapper catches the task's error and stores it. This lets the error be rethrown on the
    // caller's stack after the event loop stops, instead of escaping inside the loop.
    auto finish = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                result = true;
            } else {
                result = co_await task;
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    // running keeps the wrapper task alive while spinUntil drives the loop for up to 60 s.
    auto running = finish();
    spinUntil([&] { return done; }, 60000);
    if (error) {
        std::rethrow_exception(error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*result);
    }
}

// A raw method call, for what CorvaneVideo does not offer.
EncodableValue callRaw(const char* method, EncodableValue arguments, VideoPluginHost& plugin) {
    // Sends the method over the plug-in's method channel through the host's messenger. An error
    // answer is thrown, so errorKind can read its kind.
    PluginAnswer answer = run(
        callPluginMethod(&plugin.host().messenger(), CorvaneVideo::kMethodChannel, {method, std::move(arguments)}));
    if (answer.error) {
        throw *answer.error;
    }
    return answer.value;
}

// Returns the kind of VideoPluginError that the action raises. If nothing is raised the test
// fails, and Malformed is returned only so the function has a value.
VideoPluginError::Kind errorKind(const std::function<void()>& action) {
    try {
        action();
    } catch (const VideoPluginError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no error raised";
    return VideoPluginError::Kind::Malformed;
}

// Every test gets its own plug-in instance; the pipe path it reads at
// creation is private to the test.
class VideoPluginTest : public ::testing::Test {
protected:
    void load(const std::string& pipe) {
        // The plug-in reads CORVANE_PIPE_PATH when it is created, so the variable is set before
        // the host is built. The overwrite flag 1 replaces a path set by an earlier test.
        setenv("CORVANE_PIPE_PATH", pipe.c_str(), 1);
        plugin = std::make_unique<VideoPluginHost>(QStringList{QStringLiteral(CORVANE_PLUGIN_DIR)});
        ASSERT_TRUE(plugin->loaded());
    }
    // TearDown runs before the member destructors, so the plug-in is unloaded while the temporary
    // folder still exists.
    void TearDown() override { plugin.reset(); }

    test::TempDir dir;
    std::unique_ptr<VideoPluginHost> plugin;
};

TEST_F(VideoPluginTest, WithoutThePluginQueriesAnswerNeutrallyAndTheRestRaises) {
    // The host is pointed at the empty temp folder, so no library is found. Queries answer false
    // or empty and setCursor is ignored. Methods that must produce a value raise MissingPlugin.
    plugin = std::make_unique<VideoPluginHost>(QStringList{dir.path().c_str()});
    EXPECT_FALSE(plugin->loaded());
    for (auto query : {&CorvaneVideo::canCapture, &CorvaneVideo::canDecode, &CorvaneVideo::hostViaService,
                       &CorvaneVideo::inputViaService}) {
        EXPECT_FALSE(run(query()));
    }
    EXPECT_FALSE(run(CorvaneVideo::sendInput(QStringLiteral("{\"t\":\"k\"}"))));
    EXPECT_TRUE(run(CorvaneVideo::monitors()).isEmpty());
    run(CorvaneVideo::setCursor(true));  // ignored
    EXPECT_EQ(errorKind([] { run(CorvaneVideo::encoderName()); }),
              VideoPluginError::Kind::MissingPlugin);
    EXPECT_EQ(errorKind([] { run(CorvaneVideo::startCapture()); }),
              VideoPluginError::Kind::MissingPlugin);
    EXPECT_EQ(errorKind([] { run(CorvaneVideo::stats()); }), VideoPluginError::Kind::MissingPlugin);
}

TEST_F(VideoPluginTest, MethodsWithoutCaptureOrDecoderAnswerTheirDefaults) {
    // Nobody listens on this socket, so there is no service. hostViaService and inputViaService
    // are false and sendInput fails, while in-process capture and decoding report themselves
    // available.
    load(dir.file("no-service.sock"));
    EXPECT_EQ(callRaw("available", {}, *plugin), EncodableValue(true));
    EXPECT_TRUE(run(CorvaneVideo::canCapture()));
    EXPECT_TRUE(run(CorvaneVideo::canDecode()));
    EXPECT_FALSE(run(CorvaneVideo::hostViaService()));
    EXPECT_FALSE(run(CorvaneVideo::inputViaService()));
    EXPECT_FALSE(run(CorvaneVideo::sendInput(QStringLiteral("{\"t\":\"k\"}"))));
    EXPECT_EQ(run(CorvaneVideo::encoderName()), QString());
    // Submitting before any decoder exists answers false. The explicit length 4 is needed because
    // the bytes begin with zeros, which would otherwise cut the array short.
    EXPECT_FALSE(run(CorvaneVideo::submit(QByteArray("\0\0\1\x65", 4), true)));
    // decodedSize still answers, with 0 by 0 when nothing was decoded.
    const auto size = run(CorvaneVideo::decodedSize());
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 0);
    EXPECT_EQ(size->height, 0);

    // The value types are checked, not only the values. Timings must come as doubles, counters as
    // 64-bit integers equal to zero, and the encoder as an empty string.
    const QVariantMap stats = run(CorvaneVideo::stats());
    for (const char* key : {"captureFps", "encodeFps", "captureMs", "encodeMs", "decodeMs"}) {
        EXPECT_EQ(stats.value(QLatin1String(key)).typeId(), QMetaType::Double) << key;
    }
    for (const char* key : {"decodedFrames", "submitted", "rejected", "lastStatus"}) {
        EXPECT_EQ(stats.value(QLatin1String(key)), QVariant(qint64(0))) << key;
    }
    EXPECT_EQ(stats.value(QStringLiteral("encoder")), QVariant(QString()));

    // An unknown method is reported as MissingPlugin, the same kind as when the library is absent.
    EXPECT_EQ(errorKind([&] { callRaw("capture.rewind", {}, *plugin); }), VideoPluginError::Kind::MissingPlugin);
}

// A second createDecoder returns the first texture id even with other sizes. After destroyDecoder,
// a new decoder can be created.
TEST_F(VideoPluginTest, CreatingTheDecoderTwiceAnswersTheSameTexture) {
    load(dir.file("no-service.sock"));
    const int64_t first = run(CorvaneVideo::createDecoder(0, 0));
    EXPECT_GE(first, 0);
    EXPECT_EQ(run(CorvaneVideo::createDecoder(640, 480)), first);
    // No data, or data that is no byte array: false, nothing counted.
    EXPECT_EQ(callRaw("decoder.submit", EncodableMap{{"data", "text"}}, *plugin), EncodableValue(false));
    run(CorvaneVideo::destroyDecoder());
    EXPECT_GE(run(CorvaneVideo::createDecoder(0, 0)), 0);
}

// Answers the plug-in's requests like a service whose capture cannot start,
// and keeps what it was asked.
class FailingService {
public:
    // The listener is built in the initializer list, before the thread starts, so the socket
    // exists once the constructor returns and load() can find it.
    explicit FailingService(std::string path, std::string startReply)
        : listener_(ipc::createPipeListener(path, {}, stop_)), startReply_(std::move(startReply)) {
        thread_ = std::thread([this] { _serve(); });
    }
    // The stop signal is set before join, so the serving thread is not left blocked in accept or
    // in a read.
    ~FailingService() {
        stop_.set();
        thread_.join();
    }
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void _serve() {
        // Serves a single connection. If accept yields no client, the thread ends.
        auto outcome = listener_->accept();
        if (!outcome.client) {
            return;
        }
        ipc::Message message;
        uint32_t badLength = 0;
        // Answers every request with the same start reply until readMessage reports anything other
        // than Ok.
        while (ipc::readMessage(*outcome.client, message, badLength) == ipc::ReadResult::Ok) {
            std::string text(message.payload.begin(), message.payload.end());
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(text);
            }
            // Cuts the id out of the request text. Six characters are skipped and the id ends at
            // the first comma: for {"id":1,"cmd":... the first comma is at 7, so substr(6, 1)
            // gives "1".
            const std::string id = text.substr(6, text.find(',') - 6);
            // startReply_ begins with a comma and closes the object, so the reply is the echoed id
            // followed by the case's fields.
            const std::string reply = "{\"id\":" + id + startReply_;
            const auto bytes = ipc::encodeMessage(ipc::MsgType::Reply, reply.data(), reply.size());
            outcome.client->writeAll(bytes.data(), bytes.size(), 1000);
        }
    }

    // stop_ is declared before listener_, which is created with it. thread_ comes last, so the
    // thread starts only after everything it uses exists.
    ipc::StopSignal stop_;
    std::unique_ptr<ipc::PipeListener> listener_;
    const std::string startReply_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// In each case the service refuses to start the capture. The plug-in must report a Platform error
// coded "capture", carrying the service's error text or a fixed message when the reply has none.
// It must not try capturing in-process instead.
TEST_F(VideoPluginTest, AServiceThatFailsToStartIsACaptureErrorWithoutInProcessFallback) {
    struct Case {
        const char* reply;
        const char* message;
    };
    for (const Case& c : {Case{",\"ok\":false,\"error\":\"DuplicateOutput\"}",
                               "Не удалось запустить захват: DuplicateOutput"},
                          Case{",\"ok\":false}", "Не удалось запустить захват: служба не запустила захват"}}) {
        const std::string pipe = dir.file("pipe.sock");
        FailingService service(pipe, c.reply);
        load(pipe);
        // "fps" as a real takes the default; a 64-bit bitrate is read as 32 bits.
        const EncodableValue arguments =
            EncodableMap{{"fps", 12.5}, {"bitrate", int64_t(4000000)}, {"monitor", int32_t(1)}, {"cursor", true}};
        try {
            callRaw("capture.start", arguments, *plugin);
            ADD_FAILURE() << "capture.start succeeded";
        } catch (const VideoPluginError& error) {
            EXPECT_EQ(error.kind(), VideoPluginError::Kind::Platform);
            EXPECT_EQ(error.code(), QStringLiteral("capture"));
            EXPECT_EQ(error.message(), QString::fromUtf8(c.message));
        }
        ASSERT_FALSE(service.requests().empty());
        // The plug-in sends the fields in a fixed order, with fps replaced by 30 and the bitrate
        // passed on as given.
        EXPECT_EQ(service.requests()[0],
                  "{\"id\":1,\"cmd\":\"start\",\"fps\":30,\"bitrate\":4000000,\"monitor\":1,\"cursor\":true}");
        // After the refusal, the plug-in does not count as hosting through the service.
        EXPECT_FALSE(run(CorvaneVideo::hostViaService()));
        // Nothing captures in-process: the engine never chose an encoder.
        EXPECT_EQ(run(CorvaneVideo::encoderName()), QString());
        // The plug-in is unloaded and the socket file removed before service leaves scope at the
        // end of the iteration. This lets the next case listen on the same path.
        plugin.reset();
        std::remove(pipe.c_str());
    }
}

// A private X display for in-process capture and for the service's worker.
class CaptureTest : public VideoPluginTest {
protected:
    void SetUp() override {
        // The Xvfb member is started when the fixture is built. If it is not running, the test is
        // skipped rather than failed.
        if (!xvfb.running()) {
            GTEST_SKIP() << "Xvfb could not be started";
        }
        // DISPLAY points in-process capture at the private display. The spawned service gets the
        // display through its own environment instead.
        setenv("DISPLAY", xvfb.display().c_str(), 1);
    }

    // Listens from now on; wait() runs the event loop until a packet arrived.
    void listen() {
        // Only packets that arrive after the subscription exists are collected.
        subscription = CorvaneVideo::packets();
        QObject::connect(subscription.get(), &VideoPacketSubscription::packet,
                         [this](const VideoPacket& packet) { packets.push_back(packet); });
    }
    bool waitForPacket(int ms = 10000) {
        return spinUntil([this] { return !packets.empty(); }, ms);
    }
    // The subscription is dropped before the base TearDown unloads the plug-in.
    void TearDown() override {
        subscription.reset();
        VideoPluginTest::TearDown();
    }

    std::unique_ptr<VideoPacketSubscription> subscription;
    std::vector<VideoPacket> packets;

    // The 320 by 240 screen is the size that the capture and decode results are checked against.
    test::Xvfb xvfb{320, 240};
};

// Without a service, capture runs in-process. The reported size must match the Xvfb screen, and an
// encoder name must be set.
TEST_F(CaptureTest, InProcessCaptureDeliversKeyFramedPacketsThatDecodeToTheCapturedSize) {
    load(dir.file("no-service.sock"));
    listen();
    const VideoSize size = run(CorvaneVideo::startCapture({4000000, false, 30, 0}));
    EXPECT_EQ(size.width, 320);
    EXPECT_EQ(size.height, 240);
    EXPECT_FALSE(run(CorvaneVideo::hostViaService()));
    EXPECT_FALSE(run(CorvaneVideo::encoderName()).isEmpty());
    // A key frame is asked for, so the packets checked below include one.
    run(CorvaneVideo::requestKeyframe());
    ASSERT_TRUE(waitForPacket());
    run(CorvaneVideo::stopCapture());
    EXPECT_TRUE(std::any_of(packets.begin(), packets.end(), [](const VideoPacket& p) { return p.key; }));

    // All collected packets are fed to a fresh decoder. At least one must be accepted, and both
    // the decoded size and the texture's picture must be 320 by 240.
    const int64_t texture = run(CorvaneVideo::createDecoder(0, 0));
    bool decoded = false;
    for (const VideoPacket& packet : packets) {
        decoded |= run(CorvaneVideo::submit(packet.data, packet.key));
    }
    EXPECT_TRUE(decoded);
    const auto decodedSize = run(CorvaneVideo::decodedSize());
    ASSERT_TRUE(decodedSize);
    EXPECT_EQ(decodedSize->width, 320);
    EXPECT_EQ(decodedSize->height, 240);
    QSize drawn;
    // withPicture passes the texture's image to the callback and returns whether a picture
    // existed.
    EXPECT_TRUE(plugin->host().textures().withPicture(texture, [&](const QImage& image) { drawn = image.size(); }));
    EXPECT_EQ(drawn, QSize(320, 240));
    EXPECT_GE(run(CorvaneVideo::stats()).value(QStringLiteral("decodedFrames")).toLongLong(), 1);
}

// Packets produced while nobody is subscribed are not kept for a later listener. After 700 ms of
// capture and a stop, a new listener gets nothing within 500 ms.
TEST_F(CaptureTest, FramesSentBeforeAnyoneListensAreDiscarded) {
    load(dir.file("no-service.sock"));
    run(CorvaneVideo::startCapture());
    // The first frame of a capture comes at once; give it time to be handed over.
    spinUntil([] { return false; }, 700);
    run(CorvaneVideo::stopCapture());
    spinUntil([] { return false; }, 100);
    listen();
    EXPECT_FALSE(waitForPacket(500));
}

TEST_F(CaptureTest, WithTheRealServiceTheCaptureGoesThroughIt) {
    const std::string pipe = dir.file("pipe.sock");
    // Starts the real host service in console mode with its own pipe path, log and display. Its
    // output goes to out.txt.
    const pid_t service = test::spawnChild(
        {QX_HOST_SVC_PATH, "console"},
        {"CORVANE_PIPE_PATH=" + pipe, "CORVANE_SERVICE_LOG=" + dir.file("service.log"), "DISPLAY=" + xvfb.display()},
        dir.file("out.txt"));
    ASSERT_GT(service, 0);
    // Waits until the service has created the socket file, so the plug-in finds the service when
    // it is created.
    ASSERT_TRUE(spinUntil([&] { return std::filesystem::exists(pipe); }));
    load(pipe);
    listen();
    const VideoSize size = run(CorvaneVideo::startCapture());
    EXPECT_EQ(size.width, 320);
    // With the real service running, both capture and input go through it.
    EXPECT_TRUE(run(CorvaneVideo::hostViaService()));
    EXPECT_TRUE(run(CorvaneVideo::inputViaService()));
    EXPECT_TRUE(run(CorvaneVideo::sendInput(QStringLiteral("{\"t\":\"m\",\"x\":0.5,\"y\":0.5}"))));
    EXPECT_FALSE(run(CorvaneVideo::encoderName()).isEmpty());
    ASSERT_TRUE(waitForPacket());
    // The first packet that arrives from the service is a key frame.
    EXPECT_TRUE(packets.front().key);
    const QVariantMap stats = run(CorvaneVideo::stats());
    EXPECT_EQ(stats.value(QStringLiteral("encoder")).toString(), run(CorvaneVideo::encoderName()));
    run(CorvaneVideo::stopCapture());
    // Stopping the capture ends hosting through the service.
    EXPECT_FALSE(run(CorvaneVideo::hostViaService()));
    plugin.reset();
    kill(service, SIGINT);
    // The service must exit with status 0 after SIGINT.
    EXPECT_EQ(test::waitForExit(service), 0);
}

}  // namespace
}  // namespace corvane
