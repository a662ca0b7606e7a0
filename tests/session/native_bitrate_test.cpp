// The host's bitrate on the own video path, adapted once per tick on a driven
// clock from the partner's loss reports and the channel's queue.
#include "app/session/native_bitrate.h"
#include "video_test_clock.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;

namespace corvane {
namespace {

class NativeBitrateTest : public ::testing::Test {
protected:
    BitrateDecision tick(qint64 buffered = 0) {
        clock.advance(1s);
        return bitrate._adaptBitrate(buffered);
    }

    test::VideoTestClock clock;
    NativeBitrate bitrate{clock.fn()};
};

TEST_F(NativeBitrateTest, LevelsAndStart) {
    EXPECT_EQ(NativeBitrate::_bitrateForLevel(QStringLiteral("high")), 25'000'000);
    EXPECT_EQ(NativeBitrate::_bitrateForLevel(QStringLiteral("medium")), 8'000'000);
    EXPECT_EQ(NativeBitrate::_bitrateForLevel(QStringLiteral("low")), 2'000'000);
    EXPECT_EQ(NativeBitrate::_bitrateForLevel(QStringLiteral("auto")), 15'000'000);
    EXPECT_EQ(NativeBitrate::_bitrateForLevel(QStringLiteral("best")), 15'000'000);

    EXPECT_EQ(bitrate.startAt(QStringLiteral("auto")), 4'000'000);
    EXPECT_EQ(bitrate.ceiling(), 15'000'000);
    EXPECT_EQ(bitrate.startAt(QStringLiteral("low")), 2'000'000);
    EXPECT_EQ(bitrate.ceiling(), 2'000'000);
}

TEST_F(NativeBitrateTest, ClimbsThirtyPercentPerTickAndSkipsTheLastSmallStep) {
    bitrate.startAt(QStringLiteral("auto"));
    const std::vector<int> climb{5'200'000, 6'760'000, 8'788'000, 11'424'400, 14'851'720};
    for (const int expected : climb) {
        const BitrateDecision d = tick();
        ASSERT_EQ(d.setBitrate, expected);
        EXPECT_EQ(bitrate.bitrate(), expected);
    }
    EXPECT_EQ(tick().setBitrate, std::nullopt);
    EXPECT_EQ(bitrate.bitrate(), 14'851'720);
}

TEST_F(NativeBitrateTest, FirstTickLogsTheBitrateAndTheDroppedCopy) {
    bitrate.startAt(QStringLiteral("auto"));
    const BitrateDecision d = tick(2048);
    // Nothing lost: one copy of each key frame is enough.
    EXPECT_EQ(d.log, QStringList({QStringLiteral("Опорный кадр: копий 1 (потери 0, доля 0%)"),
                                  QStringLiteral("Битрейт: 5.2 Мбит/с (очередь 2 КБ, потери 0)")}));
    EXPECT_EQ(bitrate.keyFrameCopies(), 1);
}

TEST_F(NativeBitrateTest, AdaptsAtMostOnceIn900Milliseconds) {
    bitrate.startAt(QStringLiteral("auto"));
    ASSERT_TRUE(bitrate._adaptBitrate(0).setBitrate);
    clock.advance(899ms);
    EXPECT_FALSE(bitrate._adaptBitrate(0).setBitrate);
    clock.advance(1ms);
    EXPECT_TRUE(bitrate._adaptBitrate(0).setBitrate);
}

TEST_F(NativeBitrateTest, LossesAndQueueDecideCopiesAndBitrate) {
    struct Case {
        int got;
        int lost;
        qint64 buffered;
        int copies;
        int bitrate;  // after one adaptation from the start at 4,000,000
    };
    const Case cases[] = {
        {85, 15, 0, 3, 2'400'000},         // 15 % lost: × 0.6
        {90, 10, 0, 2, 3'000'000},         // 10 % is not above 10 %: × 0.75
        {97, 3, 0, 2, 3'000'000},          // 3 %: × 0.75
        {98, 2, 0, 2, 4'000'000},          // 2 % is not above 2 %; losses stop the climb
        {990, 10, 0, 2, 4'000'000},        // 1 %: still two copies
        {1000, 0, 524'289, 1, 3'000'000},  // long queue: × 0.75
        {1000, 0, 524'288, 1, 4'000'000},  // neither short nor long
        {1000, 0, 65'535, 1, 5'200'000},   // short queue, nothing lost: × 1.3
        {0, 0, 0, 1, 5'200'000},           // no reports at all
        {-50, -5, 0, 1, 5'200'000},        // negative counts from the partner mean nothing
    };
    for (const Case& c : cases) {
        NativeBitrate b{clock.fn()};
        b.startAt(QStringLiteral("auto"));
        b.addReport(c.got, c.lost);
        b._adaptBitrate(c.buffered);
        EXPECT_EQ(b.keyFrameCopies(), c.copies) << c.got << "/" << c.lost << " " << c.buffered;
        EXPECT_EQ(b.bitrate(), c.bitrate) << c.got << "/" << c.lost << " " << c.buffered;
    }
}

TEST_F(NativeBitrateTest, FifteenPercentLossCutsToSixtyPercentWithThreeCopies) {
    bitrate.startAt(QStringLiteral("auto"));
    bitrate.addReport(40, 5);
    bitrate.addReport(45, 10);
    const BitrateDecision d = tick(10 * 1024);
    EXPECT_EQ(d.setBitrate, 2'400'000);
    EXPECT_EQ(d.log, QStringList({QStringLiteral("Опорный кадр: копий 3 (потери 15, доля 15%)"),
                                  QStringLiteral("Битрейт: 2.4 Мбит/с (очередь 10 КБ, потери 15)")}));
    // The reports were used up: a clean second climbs again.
    EXPECT_EQ(tick().setBitrate, 3'120'000);
}

TEST_F(NativeBitrateTest, NeverBelowTheFloor) {
    bitrate.startAt(QStringLiteral("low"));
    std::vector<std::optional<int>> applied;
    for (int i = 0; i < 4; ++i) {
        bitrate.addReport(0, 1);
        applied.push_back(tick().setBitrate);
    }
    // 2,000,000 → 1,200,000 → 720,000; 432,000 is raised to 600,000, too small a change to apply.
    EXPECT_EQ(applied, (std::vector<std::optional<int>>{1'200'000, 720'000, std::nullopt, std::nullopt}));
}

TEST_F(NativeBitrateTest, QualityLevelSetsCeilingAndBitrateAtOnce) {
    bitrate.startAt(QStringLiteral("auto"));
    const BitrateDecision high = bitrate._applyQuality(QStringLiteral("high"));
    EXPECT_EQ(high.setBitrate, 25'000'000);
    EXPECT_EQ(high.log, QStringList{QStringLiteral("Качество: high (25 Мбит/с)")});
    EXPECT_EQ(bitrate.ceiling(), 25'000'000);
    EXPECT_EQ(bitrate.bitrate(), 25'000'000);
    EXPECT_EQ(tick().setBitrate, std::nullopt);

    EXPECT_EQ(bitrate._applyQuality(QStringLiteral("low")).setBitrate, 2'000'000);
    EXPECT_EQ(bitrate.ceiling(), 2'000'000);
}

}  // namespace
}  // namespace corvane
