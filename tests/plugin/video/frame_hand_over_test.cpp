// The pending frames between producer threads and the UI thread.
#include "plugin/video/frame_hand_over.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Pushing a tenth frame onto nine pending drops the four oldest, the key frame among them, leaving
// frames 4 to 9. Each push calls the wake function once, so ten pushes give ten wakes.
TEST(FrameHandOverTest, NinePendingBecomeSixAfterTheNextFrameKeyFramesIncluded) {
    int wakes = 0;
    FrameHandOver handOver([&] { ++wakes; });
    for (uint8_t i = 0; i < 9; ++i) {
        handOver.push({i}, i == 0);  // the oldest is the key frame
    }
    EXPECT_EQ(handOver.pending(), 9u);
    handOver.push({9}, false);
    EXPECT_EQ(wakes, 10);
    const std::vector<PendingFrame> frames = handOver.takeAll();
    ASSERT_EQ(frames.size(), 6u);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].data, std::vector<uint8_t>{uint8_t(4 + i)});
        EXPECT_FALSE(frames[i].key);
    }
    EXPECT_EQ(handOver.pending(), 0u);
}

// Nine pending frames stay within the limit, so takeAll returns all of them.
TEST(FrameHandOverTest, UpToNinePendingAreAllKept) {
    FrameHandOver handOver([] {});
    for (uint8_t i = 0; i < 9; ++i) {
        handOver.push({i}, false);
    }
    EXPECT_EQ(handOver.takeAll().size(), 9u);
}

}  // namespace
}  // namespace corvane
