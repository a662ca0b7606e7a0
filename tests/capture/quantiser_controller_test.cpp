// The engine's per-frame quantisers against a simulated encoder whose frames
// cost more or less than the controller first guesses: every one-second
// window stays under the peak, a still scene settles at the quality floor,
// full motion settles near the mean target without pumping, bursts raise the
// quantiser, and key frames get a size of their own.
#include "capture/linux/quantiser_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

namespace corvane::linux_capture {
namespace {

constexpr int kFps = 30;
constexpr int kPeak = 15000000;
constexpr int kMean = kPeak / 3;
constexpr int kMacroblocks = 120 * 68;  // 1920 × 1080
constexpr double kScreen = 16;
constexpr double kResidual = 6;

// A stretch of the scene: every frame changes this many macroblocks, whose
// coding costs 2^complexity bits each at quantiser 26; a frame costs its
// headers and skip runs besides.
struct Segment {
    double seconds;
    int changed;
    double complexity;
    double keyComplexity = 9;
    // Every dearEvery-th frame costs eight times as much (a scroll that
    // motion search does not find); 0: none.
    int dearEvery = 0;
    // Quantiser steps that halve the cost of a frame other than a key frame:
    // 6 for residual alone, the worst case for the peak; about 16 for screen
    // content with x264 (motion vectors, skip runs and headers do not
    // shrink). Key frames: 6.
    double qpPerHalving = kResidual;
};
constexpr double kHeaderBits = 400;

struct Frame {
    int64_t timeMs;
    int qp;
    int64_t bits;
    bool key;
};

// Runs the scene at kFps; a key frame every gopFrames frames (0: only the
// first); the encoder reports each size `delay` frames late, as frame threads do.
std::vector<Frame> simulate(QuantiserController& controller, const std::vector<Segment>& scene,
                            int gopFrames = 0, int delay = 0) {
    std::vector<Frame> frames;
    std::deque<size_t> unreported;
    int n = 0;
    for (const Segment& segment : scene) {
        const int count = static_cast<int>(segment.seconds * kFps);
        for (int i = 0; i < count; ++i, ++n) {
            const int64_t timeMs = n * 1000LL / kFps;
            const bool key = n == 0 || (gopFrames > 0 && n % gopFrames == 0);
            const int qp = controller.choose(timeMs, key, segment.changed);
            const int changed = key ? kMacroblocks : segment.changed;
            const bool dear = segment.dearEvery > 0 && i % segment.dearEvery == 0;
            const double complexity =
                key ? segment.keyComplexity : segment.complexity + (dear ? 3 : 0);
            const double slope = key ? kResidual : segment.qpPerHalving;
            const double bits = kHeaderBits + std::exp2(complexity + (26 - qp) / slope) * changed;
            frames.push_back({timeMs, qp, static_cast<int64_t>(bits), key});
            unreported.push_back(frames.size() - 1);
            if (static_cast<int>(unreported.size()) > delay) {
                const Frame& done = frames[unreported.front()];
                unreported.pop_front();
                controller.coded(done.bits / 8, done.key);
            }
        }
    }
    return frames;
}

int64_t mostBitsInASecond(const std::vector<Frame>& frames) {
    int64_t most = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        int64_t bits = 0;
        for (size_t j = i; j < frames.size() && frames[j].timeMs < frames[i].timeMs + 1000; ++j) {
            bits += frames[j].bits;
        }
        most = std::max(most, bits);
    }
    return most;
}

// Bits per second over the frames from `from` seconds on.
double rateFrom(const std::vector<Frame>& frames, double from) {
    int64_t bits = 0;
    int count = 0;
    for (const Frame& f : frames) {
        if (f.timeMs >= from * 1000) {
            bits += f.bits;
            ++count;
        }
    }
    return static_cast<double>(bits) * kFps / std::max(count, 1);
}

TEST(QuantiserController, EveryOneSecondWindowStaysUnderThePeak) {
    const struct {
        std::string name;
        std::vector<Segment> scene;
        int gopFrames;
    } cases[] = {
        {"small change on a still screen", {{10, 6, 7}}, 0},
        {"full motion", {{10, kMacroblocks, 6.5}}, 0},
        {"full motion dearer than the first guess", {{10, kMacroblocks, 8}}, 0},
        {"full motion of screen content", {{10, kMacroblocks, 4.5, 9, 0, kScreen}}, 0},
        {"screen content scrolled, motion search missing every third frame",
         {{10, kMacroblocks, 4, 9, 3, kScreen}},
         0},
        {"content the mean cannot pay for even at the coarsest quantiser",
         {{6, kMacroblocks, 8.7, 9.5}},
         0},
        {"burst after a still screen", {{3, 4, 7}, {3, kMacroblocks, 9}, {2, 4, 7}}, 0},
        {"key frames every four seconds in full motion", {{13, kMacroblocks, 7.5}}, 4 * kFps},
        {"key frames every second of a burst", {{2, 4, 7}, {5, kMacroblocks, 8.5}}, kFps},
    };
    for (const auto& c : cases) {
        for (const int delay : {0, 2}) {
            QuantiserController controller(kFps, kMean, kPeak, kMacroblocks);
            const auto frames = simulate(controller, c.scene, c.gopFrames, delay);
            EXPECT_LE(mostBitsInASecond(frames), kPeak) << c.name << ", delay " << delay;
        }
    }
}

TEST(QuantiserController, StillSceneSettlesAtTheQualityFloorWithSmallSteps) {
    QuantiserController controller(kFps, kMean, kPeak, kMacroblocks);
    const auto frames = simulate(controller, {{4, 6, 7}});
    for (size_t i = 2; i < frames.size(); ++i) {
        EXPECT_LE(frames[i - 1].qp - frames[i].qp, 2) << "frame " << i;
    }
    for (size_t i = kFps; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].qp, kQualityFloorQp) << "frame " << i;
    }
    EXPECT_EQ(controller.currentQp(), kQualityFloorQp);

    QuantiserController finer(kFps, kMean, kPeak, kMacroblocks, 12);
    simulate(finer, {{4, 6, 7}});
    EXPECT_EQ(finer.currentQp(), 12);
}

TEST(QuantiserController, FullMotionSettlesNearTheMeanWithoutPumping) {
    // Screen content, and content whose cost is residual alone (which
    // reacts more to each step than the controller assumes for the mean).
    const struct {
        double complexity;
        int dearEvery;
        double qpPerHalving;
    } cases[] = {{4, 0, kScreen},   {4.5, 0, kScreen},  {5, 0, kScreen},   {3.5, 3, kScreen},
                 {3, 2, kScreen},   {6, 0, kResidual},  {7, 0, kResidual}, {7.5, 0, kResidual},
                 {5, 3, kResidual}, {4.5, 2, kResidual}};
    for (const auto [complexity, dearEvery, qpPerHalving] : cases) {
        for (const int delay : {0, 2}) {
            QuantiserController controller(kFps, kMean, kPeak, kMacroblocks);
            const auto frames = simulate(
                controller, {{6, kMacroblocks, complexity, 9, dearEvery, qpPerHalving}}, 0, delay);
            const std::string name = std::to_string(complexity) + "/" + std::to_string(dearEvery) +
                                     "/" + std::to_string(qpPerHalving) + ", delay " +
                                     std::to_string(delay);
            const double rate = rateFrom(frames, 3);
            EXPECT_GT(rate, kMean * 0.8) << name;
            EXPECT_LT(rate, kMean * 1.2) << name;
            int low = kMaxQp;
            int high = 0;
            for (const Frame& f : frames) {
                if (f.timeMs >= 3000) {
                    low = std::min(low, f.qp);
                    high = std::max(high, f.qp);
                }
            }
            EXPECT_LE(high - low, 1) << name;
        }
    }
}

TEST(QuantiserController, BurstRaisesTheQuantiserAndStillnessLowersItAgain) {
    QuantiserController controller(kFps, kMean, kPeak, kMacroblocks);
    const auto frames = simulate(controller, {{2, 4, 7}, {2, kMacroblocks, 8.5}, {2, 4, 7}});
    const Frame& beforeBurst = frames[2 * kFps - 1];
    const Frame& inBurst = frames[2 * kFps + 10];
    EXPECT_EQ(beforeBurst.qp, kQualityFloorQp);
    EXPECT_GT(inBurst.qp, kQualityFloorQp + 10);
    EXPECT_EQ(frames.back().qp, kQualityFloorQp);
    EXPECT_LE(mostBitsInASecond(frames), kPeak);
}

TEST(QuantiserController, KeyFramesGetTheirOwnSize) {
    // Full motion whose key frames cost more per macroblock than first guessed.
    QuantiserController controller(kFps, kMean, kPeak, kMacroblocks);
    const auto frames = simulate(controller, {{17, kMacroblocks, 7, 9.5}}, 4 * kFps);
    std::vector<Frame> keys;
    std::copy_if(frames.begin(), frames.end(), std::back_inserter(keys),
                 [](const Frame& f) { return f.key; });
    ASSERT_EQ(keys.size(), 5u);
    // Once learned, a key frame takes about a sixth of a second of the peak
    // (whole quantiser steps apart), and a finer quantiser than the frames
    // around it, which have only a fraction of it each.
    for (size_t i = 2; i < keys.size(); ++i) {
        EXPECT_GT(keys[i].bits, kPeak / 6 * 0.6) << "key frame " << i;
        EXPECT_LE(keys[i].bits, kPeak / 6 * 1.25) << "key frame " << i;
        const Frame& before = frames[static_cast<size_t>(keys[i].timeMs * kFps / 1000) - 1];
        EXPECT_LT(keys[i].qp, before.qp + 6) << "key frame " << i;
    }

    // Screen content whose frames are finer than its key frames: the frame
    // after a key frame refines it a little, not all of it at once.
    QuantiserController screen(kFps, kMean, kPeak, kMacroblocks);
    const auto screenFrames = simulate(screen, {{9, kMacroblocks, 3.5, 9.5, 0, kScreen}}, 4 * kFps);
    for (size_t i = 4 * kFps; i + 1 < screenFrames.size(); i += 4 * kFps) {
        ASSERT_TRUE(screenFrames[i].key);
        EXPECT_GT(screenFrames[i].qp, screenFrames[i - 1].qp + 2) << "frame " << i;
        EXPECT_GE(screenFrames[i + 1].qp, screenFrames[i].qp - 2) << "frame " << i;
    }

    // With the window nearly full a key frame is coarser: half of what is left.
    QuantiserController crowded(kFps, kMean, kPeak, kMacroblocks);
    simulate(crowded, {{3, kMacroblocks, 7, 9.5}});
    QuantiserController quiet(kFps, kMean, kPeak, kMacroblocks);
    simulate(quiet, {{3, kMacroblocks, 7, 9.5}});
    for (int i = 0; i < 20; ++i) {
        const int64_t timeMs = 3000 + i * 1000 / kFps;
        crowded.choose(timeMs, false, kMacroblocks);
        crowded.coded(kPeak / 8 / 25, false);  // four fifths of the peak in 20 frames
    }
    const int crowdedKey = crowded.choose(3000 + 20 * 1000 / kFps, true, kMacroblocks);
    const int quietKey = quiet.choose(3000 + 20 * 1000 / kFps, true, kMacroblocks);
    EXPECT_GT(crowdedKey, quietKey + 6);
}

}  // namespace
}  // namespace corvane::linux_capture
