// The registrar, channels, textures and UI-thread posting with a small
// plug-in compiled into the test and the application's real PluginHost.
#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "toolkit/corvane_plugin.h"
#include "toolkit/host/plugin_host.h"

namespace corvane::toolkit {
namespace {

// Shared with the plugin through gProbe, because the pump lambda and the texture release function
// capture nothing.
struct Probe {
    bool destroyed = false;
    int pumps = 0;
    bool pumpedOnUiThread = true;
    bool released = false;
};
// Points at the fixture's probe only between SetUp and TearDown.
Probe* gProbe = nullptr;

class TestPlugin final : public Plugin {
public:
    explicit TestPlugin(PluginRegistrar& registrar)
        : textures_(registrar.textures()),
          methods_(registrar.messenger(), "test/methods"),
          events_(registrar.messenger(), "test/events"),
          pump_(registrar, "TestPump", [] {
              ++gProbe->pumps;
              // Combined with &=, one run off the UI thread makes it false for the rest of the
              // test.
              gProbe->pumpedOnUiThread &= QThread::currentThread() == QCoreApplication::instance()->thread();
          }) {
        methods_.setMethodCallHandler([this](const MethodCall& call, MethodResult result) {
            if (call.method == "echo") {
                result.success(call.arguments);
            } else if (call.method == "fail") {
                result.error("bad", "it failed", int32_t(3));
            } else if (call.method == "emit") {
                // emit depends on an earlier "listen" having stored sink_.
                sink_->success(call.arguments);
                result.success();
            } else if (call.method == "texture") {
                result.success(textures_.registerTexture([](CorvaneTextureDescriptor& out) {
                    static const uint32_t pixels[2] = {0xFF102030, 0xFF405060};
                    out = CorvaneTextureDescriptor{CORVANE_TEXTURE_PIXEL_BUFFER, pixels, 2, 1, 8, 2, 1,
                                                   [](void*) { gProbe->released = true; }, nullptr};
                    return true;
                }));
            } else if (call.method == "frame") {
                textures_.markFrameAvailable(*call.arguments.int64());
                result.success();
            }
            // anything else: the result goes unanswered, which is "not implemented"
        });
        events_.setStreamHandler({[this](const EncodableValue&, std::unique_ptr<EventSink> sink) {
                                      sink_ = std::move(sink);
                                  },
                                  [this](const EncodableValue&) { sink_.reset(); }});
    }
    ~TestPlugin() override { gProbe->destroyed = true; }

    UiPump& pump() { return pump_; }

private:
    TextureRegistrar& textures_;
    MethodChannel methods_;
    EventChannel events_;
    UiPump pump_;
    std::unique_ptr<EventSink> sink_;
};

TestPlugin* gPlugin = nullptr;

void registerTestPlugin(CorvanePluginRegistrarRef handle) {
    auto& registrar = PluginRegistrar::forHandle(handle);
    auto plugin = std::make_unique<TestPlugin>(registrar);
    // The raw pointer stays valid until the host is reset, since the registrar takes ownership.
    gPlugin = plugin.get();
    registrar.addPlugin(std::move(plugin));
}

// The decoded answer of one call; none when nobody handled the channel.
std::optional<MethodResponse> call(PluginHost& host, const std::string& channel, const MethodCall& method) {
    std::optional<MethodResponse> response;
    bool answered = false;
    host.messenger().send(channel, encodeMethodCall(method), [&](std::optional<std::vector<uint8_t>> reply) {
        answered = true;
        if (reply) {
            response = decodeResponse(*reply).value;
        }
    });
    EXPECT_TRUE(answered);
    return response;
}

class ChannelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // gProbe is set before the host makes the plugin; TearDown resets the host first because
        // the plugin's destructor writes to gProbe.
        gProbe = &probe;
        host = std::make_unique<PluginHost>();
        host->registerPlugin(registerTestPlugin);
    }
    void TearDown() override {
        host.reset();
        gProbe = nullptr;
    }

    Probe probe;
    std::unique_ptr<PluginHost> host;
};

TEST_F(ChannelsTest, MethodCallsAnswerWithAValueAnErrorOrNotImplemented) {
    // 1 << 33 needs the int64 range, and the list mixes text with a double.
    const EncodableValue arguments = EncodableMap{{"n", int64_t(1) << 33}, {"l", EncodableList{"x", 2.5}}};
    const auto echoed = call(*host, "test/methods", {"echo", arguments});
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->kind, MethodResponse::Kind::Success);
    EXPECT_EQ(echoed->result, arguments);

    const auto failed = call(*host, "test/methods", {"fail", {}});
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind, MethodResponse::Kind::Error);
    EXPECT_EQ(failed->errorCode, "bad");
    EXPECT_EQ(failed->errorMessage, "it failed");

    const auto unknown = call(*host, "test/methods", {"nothing", {}});
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->kind, MethodResponse::Kind::NotImplemented);

    EXPECT_FALSE(call(*host, "no/such/channel", {"echo", {}}));

    // Bytes that are no method call get the "codec" error, not a crash.
    std::optional<MethodResponse> garbled;
    // A list header that claims far more elements than the five bytes hold.
    const uint8_t junk[] = {0x08, 0xFF, 0xFF, 0xFF, 0xFF};
    host->messenger().send("test/methods", junk, [&](std::optional<std::vector<uint8_t>> reply) {
        if (reply) {
            garbled = decodeResponse(*reply).value;
        }
    });
    ASSERT_TRUE(garbled);
    EXPECT_EQ(garbled->errorCode, "codec");
}

TEST_F(ChannelsTest, EventsReachTheApplicationOnlyWhileItListens) {
    std::vector<EncodableValue> received;
    // Stands in for the application side of "test/events" and records each success envelope the
    // sink sends.
    host->messenger().setHandler("test/events", [&](std::span<const uint8_t> message) {
        received.push_back(decodeResponse(message).value->result);
    });
    EXPECT_EQ(call(*host, "test/events", {"listen", {}})->kind, MethodResponse::Kind::Success);
    call(*host, "test/methods", {"emit", "first"});
    // "cancel" resets sink_, so only "first" arrives.
    EXPECT_EQ(call(*host, "test/events", {"cancel", {}})->kind, MethodResponse::Kind::Success);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], EncodableValue("first"));
}

TEST_F(ChannelsTest, PostsFromOtherThreadsRunOnTheUiThread) {
    std::thread producer([] {
        for (int i = 0; i < 50; ++i) {
            gPlugin->pump().post();
        }
    });
    producer.join();
    // The 50 posts wait in the UI thread's queue until processEvents runs them.
    QCoreApplication::processEvents();
    EXPECT_EQ(probe.pumps, 50);
    EXPECT_TRUE(probe.pumpedOnUiThread);
}

TEST_F(ChannelsTest, DestroyingTheHostDestroysThePluginAndRunsWhatWasStillQueued) {
    gPlugin->pump().post();
    host.reset();  // the queued post meets a pump that is gone: it does nothing
    EXPECT_TRUE(probe.destroyed);
    EXPECT_EQ(probe.pumps, 0);
}

TEST_F(ChannelsTest, TexturesLendTheirPictureWithoutCopyAndTakeItBack) {
    // The "texture" method answers with the new texture id as int64.
    const int64_t id = *call(*host, "test/methods", {"texture", {}})->result.int64();
    ASSERT_GE(id, 0);
    QSignalSpy frames(&host->textures(), &HostTextures::frameAvailable);
    // "frame" calls markFrameAvailable, and the host emits frameAvailable with that id.
    call(*host, "test/methods", {"frame", id});
    ASSERT_EQ(frames.count(), 1);
    EXPECT_EQ(frames.at(0).at(0).toLongLong(), id);

    QRgb first = 0;
    EXPECT_TRUE(host->textures().withPicture(id, [&](const QImage& image) {
        EXPECT_EQ(image.size(), QSize(2, 1));
        first = image.pixel(0, 0);
    }));
    EXPECT_EQ(first, 0xFF102030u);
    // By the time withPicture returns, the plugin's release function has run.
    EXPECT_TRUE(probe.released);

    host->textures().unregisterTexture(id);
    // After unregistering, withPicture finds nothing and returns false.
    EXPECT_FALSE(host->textures().withPicture(id, [](const QImage&) {}));
}

}  // namespace
}  // namespace corvane::toolkit
