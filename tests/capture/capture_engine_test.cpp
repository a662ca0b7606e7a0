/*
 * Tests CaptureEngine against a fake pipeline. FakeCaptureWorld is shared by the test and the
 * engine's capture thread. It feeds queued screen events and records what the pipeline was asked
 * to do: opens, acquires, forced keyframes, bitrates and stream ends. The frame callback stores
 * frames under the world's mutex and notifies world->changed. Tests therefore wait through
 * world->waitFor and read shared counters under that same lock. The cases cover value clamping,
 * start failures, sequence headers, requests reaching the encoder, screen loss, idle statistics
 * and cursor drawing.
 */
#include "capture/capture_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "capture/fake/fake_capture_pipeline.h"

namespace corvane {
namespace {

using fake::FakeCaptureWorld;
using fake::FakeEncoderOutput;
using fake::FakeScreenEvent;

class CaptureEngineTest : public ::testing::Test {
protected:
    CaptureEngineTest()
        : world(std::make_shared<FakeCaptureWorld>()), engine(fake::fakePipelineFactory(world)) {
        engine.setFrameCallback([this](EncodedFrame&& frame) {
            std::lock_guard lock(world->mutex);
            frames.push_back(std::move(frame));
            world->changed.notify_all();
        });
    }
    // Stopping here runs before any member is destroyed; frames, declared last, would otherwise go
    // first while the capture thread could still push into it.
    ~CaptureEngineTest() override { engine.stop(); }

    // Default info and shape stand for a changed picture with no pointer update.
    void changeScreen(AcquiredFrame info = {}, RawPointerShape shape = {}) {
        world->pushEvent(FakeScreenEvent{AcquireStatus::Frame, info, std::move(shape)});
    }
    // Waits until the engine has encoded n frames in total.
    bool waitEncoded(int n) {
        return world->waitFor([&] { return world->encodedFrames >= n; });
    }
    // Waits until the capture thread has come back for another picture, so
    // that every earlier request has been handled.
    void waitNextPass() {
        int seen = 0;
        {
            std::lock_guard lock(world->mutex);
            seen = world->acquires;
        }
        // It must pass seen + 1, not seen: the pass under way when seen was read may have started
        // before the request, so one full later pass is needed.
        ASSERT_TRUE(world->waitFor([&] { return world->acquires > seen + 1; }));
    }
    size_t frameCount() {
        std::lock_guard lock(world->mutex);
        return frames.size();
    }

    std::shared_ptr<FakeCaptureWorld> world;
    CaptureEngine engine;
    std::vector<EncodedFrame> frames;  // guarded by world->mutex
};

TEST_F(CaptureEngineTest, StartClampsRateAndBitrate) {
    // start(fps 0, bitrate 400000, monitor 0, cursor off): fps rises to 1 and bitrate to the
    // 500000 floor; 64x48 is the fake screen's size.
    const CaptureStartResult result = engine.start(0, 400000, 0, false);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.width, 64);
    EXPECT_EQ(result.height, 48);
    EXPECT_EQ(engine.fps(), 1);
    EXPECT_EQ(engine.bitrate(), 500000);
    EXPECT_TRUE(engine.running());
    EXPECT_EQ(engine.encoderName(), "Fake H.264 (ПРОГРАММНЫЙ)");
}

TEST_F(CaptureEngineTest, SettersClamp) {
    struct Case {
        int value;
        int expected;
    };
    // Bitrate has a floor of 500000, and negatives go to it; up to 20000000 is kept as given.
    for (const Case c : {Case{400000, 500000}, Case{500000, 500000}, Case{500001, 500001},
                         Case{-5, 500000}, Case{20000000, 20000000}}) {
        engine.setBitrate(c.value);
        EXPECT_EQ(engine.bitrate(), c.expected) << c.value;
    }
    // fps is held in 1..60.
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{60, 60}, Case{61, 60},
                         Case{120, 60}, Case{-3, 1}}) {
        engine.setFps(c.value);
        EXPECT_EQ(engine.fps(), c.expected) << c.value;
    }
}

TEST_F(CaptureEngineTest, MonitorIndexFallsBackToFirstOutput) {
    world->monitors = {{64, 48}, {32, 16}};
    struct Case {
        int requested;
        int opened;
        int width;
    };
    // With two monitors, index 1 opens the second (width 32), while 2, 7 and -1 fall back to
    // output 0 (width 64).
    for (const Case c : {Case{1, 1, 32}, Case{2, 0, 64}, Case{7, 0, 64}, Case{-1, 0, 64}}) {
        const CaptureStartResult result = engine.start(30, 1000000, c.requested, false);
        ASSERT_TRUE(result.ok);
        EXPECT_EQ(world->openedMonitor, c.opened) << c.requested;
        EXPECT_EQ(result.width, c.width) << c.requested;
        engine.stop();
    }
}

TEST_F(CaptureEngineTest, StartFailuresReturnTheStepText) {
    struct Case {
        // A pointer to member lets one loop arm each failure field in turn and clear it
        // afterwards.
        std::string FakeCaptureWorld::*field;
        const char* error;
        int endStreams;
    };
    const Case cases[] = {
        {&FakeCaptureWorld::openError, "DuplicateOutput: захват экрана занят", 0},
        {&FakeCaptureWorld::converterError, "CreateTexture2D NV12", 0},
        {&FakeCaptureWorld::encoderError, "SetInputType", 1},
    };
    for (const Case& c : cases) {
        (*world).*c.field = c.error;
        const CaptureStartResult result = engine.start(30, 1000000, 0, false);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, c.error);
        EXPECT_FALSE(engine.running());
        EXPECT_EQ(world->pipelinesAlive, 0);
        // Only the encoder failure leaves one ended stream; the earlier failures end none.
        EXPECT_EQ(world->endStreams, c.endStreams);
        (*world).*c.field = "";
    }
    // The encoder's name is known once it was chosen, even when a later step failed.
    EXPECT_EQ(engine.encoderName(), "Fake H.264 (ПРОГРАММНЫЙ)");
}

TEST_F(CaptureEngineTest, StartWhileRunningKeepsTheRunningCapture) {
    ASSERT_TRUE(engine.start(30, 2000000, 0, false).ok);
    // A second start while running ignores all its arguments, so the rate, bitrate and cursor of
    // the first start remain.
    const CaptureStartResult again = engine.start(10, 900000, 0, true);
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(again.width, 64);
    EXPECT_EQ(engine.fps(), 30);
    EXPECT_EQ(engine.bitrate(), 2000000);
    EXPECT_FALSE(engine.drawCursor());
    EXPECT_EQ(world->pipelinesAlive, 1);
}

TEST_F(CaptureEngineTest, FramesCarryTheSequenceHeader) {
    const std::vector<uint8_t> header = {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xCE};
    // idr carries its own SPS and must arrive unchanged; p lacks one, so the header is prepended
    // to it.
    const std::vector<uint8_t> idr = {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x65, 0x88};
    const std::vector<uint8_t> p = {0, 0, 0, 1, 0x41, 0x9A};
    world->sequenceHeader = header;
    world->outputs = {FakeEncoderOutput{idr, false}, FakeEncoderOutput{p, false}};
    ASSERT_TRUE(engine.start(60, 1000000, 0, false).ok);
    changeScreen();
    changeScreen();
    ASSERT_TRUE(waitEncoded(2));
    std::lock_guard lock(world->mutex);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[0].key);
    EXPECT_EQ(frames[0].data, idr);
    EXPECT_FALSE(frames[1].key);
    std::vector<uint8_t> expected = header;
    expected.insert(expected.end(), p.begin(), p.end());
    EXPECT_EQ(frames[1].data, expected);
}

TEST_F(CaptureEngineTest, KeyframeRequestsAndBitrateReachTheEncoder) {
    ASSERT_TRUE(engine.start(60, 1000000, 0, false).ok);
    engine.requestKeyframe();
    waitNextPass();
    {
        std::lock_guard lock(world->mutex);
        EXPECT_EQ(world->forcedKeyframes, 1);
    }
    // The cursor is already off, so no keyframe is forced.
    engine.setCursor(false);  // unchanged: no request
    waitNextPass();
    // Turning the cursor on forces a keyframe, bringing the count to 2, and the new bitrate is
    // applied once.
    engine.setCursor(true);
    engine.setBitrate(3000000);
    waitNextPass();
    std::lock_guard lock(world->mutex);
    EXPECT_EQ(world->forcedKeyframes, 2);
    EXPECT_EQ(world->appliedBitrates, std::vector<int>{3000000});
}

TEST_F(CaptureEngineTest, LostScreenIsReopenedThroughTheHookWithKeyFrame) {
    int hookCalls = 0;
    engine.setDesktopHook([&] { ++hookCalls; });
    ASSERT_TRUE(engine.start(60, 1000000, 0, false).ok);
    // A lost screen makes the engine reopen the output, call the desktop hook again and force a
    // keyframe.
    world->pushEvent(FakeScreenEvent{AcquireStatus::Lost, {}, {}});
    ASSERT_TRUE(world->waitFor([&] { return world->reopens == 1; }));
    waitNextPass();
    std::lock_guard lock(world->mutex);
    EXPECT_EQ(world->hookCalls, 2);  // open at start, then the re-open
    EXPECT_EQ(hookCalls, 2);
    EXPECT_EQ(world->forcedKeyframes, 1);
}

TEST_F(CaptureEngineTest, NothingChangedMeansNoFramesAndFrozenStatistics) {
    ASSERT_TRUE(engine.start(60, 1000000, 0, false).ok);
    // Keep the screen changing for a little over a second so that one
    // statistics second is published.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1300);
    int pushed = 0;
    while (std::chrono::steady_clock::now() < until) {
        changeScreen();
        ++pushed;
        ASSERT_TRUE(waitEncoded(pushed));
    }
    const CaptureStats published = engine.stats();
    EXPECT_GT(published.captureFps, 0);
    EXPECT_GT(published.encodeFps, 0);
    const size_t count = frameCount();

    // Now the screen stands still for more than a second.
    for (int i = 0; i < 70; ++i) {
        waitNextPass();
    }
    EXPECT_EQ(frameCount(), count);
    const CaptureStats frozen = engine.stats();
    EXPECT_EQ(frozen.captureFps, published.captureFps);
    EXPECT_EQ(frozen.encodeFps, published.encodeFps);
    EXPECT_EQ(frozen.captureMs, published.captureMs);
    EXPECT_EQ(frozen.encodeMs, published.encodeMs);
}

class CursorCompositionTest : public CaptureEngineTest {
protected:
    // A 4 × 4 opaque red pointer with hot spot (1, 1) at (x, y).
    void showPointer(int x, int y) {
        RawPointerShape shape;
        shape.type = PointerShapeType::Color;
        shape.width = shape.height = 4;
        // A row is 4 pixels of 4 bytes, so pitch is 16; each pixel {0, 0, 255, 255} has 255 at
        // byte 2, which the checks read as red.
        shape.pitch = 16;
        shape.hotX = shape.hotY = 1;
        for (int i = 0; i < 16; ++i) {
            shape.bytes.insert(shape.bytes.end(), {0, 0, 255, 255});
        }
        AcquiredFrame info;
        info.pointerUpdated = true;
        info.pointerX = x;
        info.pointerY = y;
        info.pointerVisible = true;
        info.newShapeSize = static_cast<uint32_t>(shape.bytes.size());
        changeScreen(info, shape);
    }
    // The fake picture is 64 pixels wide with 4 bytes each, so pixel (x, y) starts at (y * 64 + x)
    // * 4.
    const uint8_t* at(int x, int y) { return world->lastPicture.data() + (y * 64 + x) * 4; }
};

TEST_F(CursorCompositionTest, DrawnOnlyWhenAsked) {
    ASSERT_TRUE(engine.start(60, 1000000, 0, false).ok);
    showPointer(10, 10);
    ASSERT_TRUE(waitEncoded(1));
    {
        std::lock_guard lock(world->mutex);
        // Every byte of the plain fake picture is 100, so any other value means the pointer was
        // drawn.
        EXPECT_EQ(at(10, 10)[2], 100);  // the plain screen
    }
    engine.setCursor(true);
    changeScreen();  // the stored shape and position are drawn from now on
    ASSERT_TRUE(waitEncoded(2));
    std::lock_guard lock(world->mutex);
    // With hot spot (1, 1) at (10, 10), the 4 × 4 shape covers 9..12 in both axes; 8 and 13 stay
    // 100.
    EXPECT_EQ(at(9, 9)[2], 255);
    EXPECT_EQ(at(12, 12)[2], 255);
    EXPECT_EQ(at(13, 13)[2], 100);
    EXPECT_EQ(at(8, 8)[2], 100);
}

TEST_F(CursorCompositionTest, ClippedAtTheEdgeAndSkippedWhenOutside) {
    ASSERT_TRUE(engine.start(60, 1000000, 0, true).ok);
    // The shape spans 62..65 by 46..49, and the screen ends at 63 and 47.
    showPointer(63, 47);  // only the top-left 2 × 2 of the shape is on screen
    ASSERT_TRUE(waitEncoded(1));
    {
        std::lock_guard lock(world->mutex);
        EXPECT_EQ(at(62, 46)[2], 255);
        EXPECT_EQ(at(63, 47)[2], 255);
        EXPECT_EQ(at(61, 45)[2], 100);
        // Byte 1 of the pointer colour is 0, so it replaces the screen instead of blending with
        // 100.
        EXPECT_EQ(at(62, 46)[1], 0);
    }
    // A pointer entirely off screen draws nothing, and the earlier pointer's pixels are gone too,
    // since each frame starts from the plain picture.
    showPointer(200, 200);
    ASSERT_TRUE(waitEncoded(2));
    std::lock_guard lock(world->mutex);
    for (size_t i = 0; i < world->lastPicture.size(); ++i) {
        ASSERT_EQ(world->lastPicture[i], 100) << i;
    }
}

TEST_F(CaptureEngineTest, StopEndsStreamAndKeepsStatisticsAndName) {
    ASSERT_TRUE(engine.start(30, 1000000, 0, false).ok);
    engine.stop();
    EXPECT_FALSE(engine.running());
    EXPECT_EQ(world->endStreams, 1);
    EXPECT_EQ(world->pipelinesAlive, 0);
    EXPECT_EQ(engine.encoderName(), "Fake H.264 (ПРОГРАММНЫЙ)");
    EXPECT_EQ(engine.width(), 64);
    // A second stop while idle ends no further stream.
    engine.stop();  // idle: nothing happens
    EXPECT_EQ(world->endStreams, 1);
}

}  // namespace
}  // namespace corvane
