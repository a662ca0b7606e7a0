/*
 * Tests the VideoDecoder's backend-independent rules and its FFmpeg path. RecordingBackend is
 * injected through the constructor and counts flush and feed calls. It refuses input that starts
 * with a chosen byte and reports a set number of decoded frames. With it, the tests check empty
 * input, flushing on the first key frame, counting of rejected input and submitting before
 * create(). The remaining tests use the default backend with libx264 streams to check decoding,
 * size changes, the display surface and recovery from broken input.
 */
#include "plugin/decoder/video_decoder.h"

#include <gtest/gtest.h>

#include "h264_test_stream.h"

namespace corvane {
namespace {

// Records what the portable rules ask of the codec.
class RecordingBackend final : public DecoderBackend {
public:
    struct Log {
        int flushes = 0;
        int feeds = 0;
    };
    explicit RecordingBackend(Log& log) : log_(log) {}
    std::string create(int, int) override { return {}; }
    void flush() override { ++log_.flushes; }
    // Reads bytes[0], so it relies on the decoder never feeding an empty unit.
    FeedResult feed(std::span<const uint8_t> bytes) override {
        ++log_.feeds;
        if (bytes[0] == 0xEE) {
            // The rejection carries a fixed status that the tests expect to see in
            // VideoDecoderStats.lastStatus.
            return {FeedStatus::Rejected, -1094995529};
        }
        return {};
    }
    // produce is the number of frames reported as decoded per drain; left at 0, submit can never
    // report a frame.
    int drainOutput(int64_t& lastStatus) override {
        lastStatus = -11;
        return produce;
    }
    int width() const override { return 8; }
    int height() const override { return 8; }
    DisplaySurface surface() const override { return {}; }
    int produce = 0;

private:
    Log& log_;
};

TEST(VideoDecoderRules, EmptyInputChangesNothing) {
    RecordingBackend::Log log;
    VideoDecoder decoder(std::make_unique<RecordingBackend>(log));
    ASSERT_EQ(decoder.create(0, 0), "");
    // An empty unit is neither counted nor fed, and does not trigger the key-frame flush.
    EXPECT_FALSE(decoder.submit({}, true));
    const VideoDecoderStats stats = decoder.stats();
    EXPECT_EQ(stats.submitted, 0);
    EXPECT_FALSE(stats.flushedOnKey);
    EXPECT_EQ(log.feeds, 0);
    EXPECT_EQ(log.flushes, 0);
}

TEST(VideoDecoderRules, FirstKeyFrameFlushesOnce) {
    RecordingBackend::Log log;
    VideoDecoder decoder(std::make_unique<RecordingBackend>(log));
    ASSERT_EQ(decoder.create(0, 0), "");
    const uint8_t unit[] = {0, 0, 1, 0x65};
    EXPECT_FALSE(decoder.submit(unit, false));
    EXPECT_EQ(log.flushes, 0);
    EXPECT_FALSE(decoder.submit(unit, true));
    // The flush happens on the first key frame only, even though no frame has come out yet.
    EXPECT_FALSE(decoder.submit(unit, true));  // nothing decoded yet, but only once
    EXPECT_EQ(log.flushes, 1);
    EXPECT_TRUE(decoder.stats().flushedOnKey);
    // The count includes the non-key unit and both key units.
    EXPECT_EQ(decoder.stats().submitted, 3);
}

TEST(VideoDecoderRules, RefusedInputIsCountedWithItsStatus) {
    RecordingBackend::Log log;
    VideoDecoder decoder(std::make_unique<RecordingBackend>(log));
    ASSERT_EQ(decoder.create(0, 0), "");
    const uint8_t bad[] = {0xEE, 1, 2};
    EXPECT_FALSE(decoder.submit(bad, false));
    VideoDecoderStats stats = decoder.stats();
    EXPECT_EQ(stats.rejected, 1);
    EXPECT_EQ(stats.submitted, 1);
    EXPECT_EQ(stats.lastStatus, -1094995529);
    EXPECT_EQ(stats.decodedFrames, 0);
}

TEST(VideoDecoderRules, SubmitBeforeCreateAnswersFalse) {
    RecordingBackend::Log log;
    VideoDecoder decoder(std::make_unique<RecordingBackend>(log));
    const uint8_t unit[] = {0, 0, 1, 0x65};
    // Before create() nothing reaches the backend and no surface is available.
    EXPECT_FALSE(decoder.submit(unit, true));
    EXPECT_EQ(log.feeds, 0);
    EXPECT_FALSE(decoder.lockForDisplay().has_value());
}

TEST(VideoDecoderFfmpeg, SelfTestDecodes) {
    EXPECT_TRUE(VideoDecoder::canDecode());
}

TEST(VideoDecoderFfmpeg, DecodesAndFollowsSizeChanges) {
    VideoDecoder decoder;
    ASSERT_EQ(decoder.create(320, 240), "");
    // Each unit is one frame, so every submit must yield a decoded picture.
    for (const EncodedFrame& unit : test::encodeTestStream(320, 240, 5)) {
        EXPECT_TRUE(decoder.submit(unit.data, unit.key));
    }
    EXPECT_EQ(decoder.size(), std::make_pair(320, 240));
    for (const EncodedFrame& unit : test::encodeTestStream(176, 144, 3)) {
        EXPECT_TRUE(decoder.submit(unit.data, unit.key));
    }
    EXPECT_EQ(decoder.size(), std::make_pair(176, 144));
    const VideoDecoderStats stats = decoder.stats();
    // 5 + 3 units from the two streams give 8 frames.
    EXPECT_EQ(stats.decodedFrames, 8);
    EXPECT_EQ(stats.submitted, 8);
    EXPECT_EQ(stats.rejected, 0);
    EXPECT_TRUE(stats.flushedOnKey);

    const auto surface = decoder.lockForDisplay();
    ASSERT_TRUE(surface.has_value());
    EXPECT_EQ(surface->width, 176);
    // The stride is four bytes per pixel with no row padding at this width.
    EXPECT_EQ(surface->stride, 176 * 4);
    decoder.unlockAfterDisplay();
}

TEST(VideoDecoderFfmpeg, BrokenInputIsRejected) {
    VideoDecoder decoder;
    ASSERT_EQ(decoder.create(0, 0), "");
    // An SPS whose fields are out of range.
    const uint8_t bad[] = {0, 0, 0, 1, 0x67, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_FALSE(decoder.submit(bad, false));
    const VideoDecoderStats stats = decoder.stats();
    EXPECT_EQ(stats.rejected, 1);
    EXPECT_LT(stats.lastStatus, 0);
    // The decoder still works afterwards.
    for (const EncodedFrame& unit : test::encodeTestStream(64, 64, 2)) {
        EXPECT_TRUE(decoder.submit(unit.data, unit.key));
    }
}

}  // namespace
}  // namespace corvane
