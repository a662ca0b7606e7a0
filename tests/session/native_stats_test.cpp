// The once-a-second texts and decisions of the own video path on both sides,
// and what the controller's frame handler writes to the log.
#include "app/session/native_controller_stats.h"
#include "app/session/native_frame_notes.h"
#include "app/session/native_host_stats.h"
#include "video_test_clock.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace corvane {
namespace {

TEST(NativeHostStats, TextFromCountersAndPluginFigures) {
    test::VideoTestClock clock;
    NativeHostStats stats(clock.fn());
    EXPECT_FALSE(stats.secondsSinceTick());

    clock.advance(2s);
    for (int i = 0; i < 60; ++i) {
        stats.addSent(25'000);
    }
    const double seconds = *stats.secondsSinceTick();
    EXPECT_EQ(stats.finishTick(seconds, 29.6, 3.04),
              QStringLiteral("захват 30 fps, кодирование 30 fps 6.0 Мбит/с (3.0 мс/кадр)"));

    clock.advance(1s);
    stats.addSent(1000);
    stats.addSkipped();
    stats.addSkipped();
    EXPECT_EQ(stats.finishTick(*stats.secondsSinceTick(), 30, 2.5),
              QStringLiteral("захват 30 fps, кодирование 1 fps 0.0 Мбит/с (2.5 мс/кадр), очередь: пропущено 2"));
}

class NativeControllerStatsTest : public ::testing::Test {
protected:
    PlaybackTick tick(const DecoderFigures& decoder = {}, int lost = 0, bool gotKey = true) {
        clock.advance(1s);
        return stats.finishTick(*stats.secondsSinceTick(), decoder, QSize(1920, 1080), lost, gotKey,
                                QStringLiteral("\nсвязь: x"));
    }

    test::VideoTestClock clock;
    NativeControllerStats stats{clock.fn()};
};

TEST_F(NativeControllerStatsTest, TextAndReportFromDecoderCount) {
    stats.addBytes(500'000);
    const PlaybackTick t = tick({4.26, 30});
    EXPECT_EQ(t.nativeStats, QStringLiteral("H.264 1920×1080 30 fps 4.0 Мбит/с, декодер 4.3 мс\nсвязь: x"));
    EXPECT_EQ(t.got, 30);
    EXPECT_EQ(t.lost, 0);
    // The decoder's count grows; the difference is this second's frames.
    EXPECT_EQ(tick({1, 55}).got, 25);
}

TEST_F(NativeControllerStatsTest, WithoutDecoderCountTheAcceptedSubmitsCount) {
    stats.addDecoded();
    stats.addDecoded();
    const PlaybackTick t =
        stats.finishTick(1.0, {}, std::nullopt, 3, true, QString());
    EXPECT_EQ(t.nativeStats, QStringLiteral("H.264 2 fps 0.0 Мбит/с, декодер 0.0 мс, потеряно 3"));
    EXPECT_EQ(t.got, 2);
    EXPECT_EQ(t.lost, 3);
}

TEST_F(NativeControllerStatsTest, LostFramesAreReportedOnceEach) {
    EXPECT_EQ(tick({}, 2).lost, 2);
    EXPECT_EQ(tick({}, 2).lost, 0);
    EXPECT_EQ(tick({}, 5).lost, 3);
}

TEST_F(NativeControllerStatsTest, KeyFrameRequests) {
    // No key frame yet: every tick for the first 60 seconds, none after.
    for (int second = 1; second < 60; ++second) {
        ASSERT_TRUE(tick({0, 30}, 0, false).requestKeyframe) << second;
    }
    EXPECT_FALSE(tick({0, 60}, 0, false).requestKeyframe);
    // With a key frame: only in a second in which nothing was decoded.
    EXPECT_FALSE(tick({0, 90}, 0, true).requestKeyframe);
    EXPECT_TRUE(tick({0, 90}, 0, true).requestKeyframe);
}

TEST_F(NativeControllerStatsTest, LogsTheTextAtMostEveryThirtySeconds) {
    int lines = 0;
    for (int second = 1; second <= 65; ++second) {
        const PlaybackTick t = tick({0, second});
        if (t.log) {
            ++lines;
            EXPECT_TRUE(second == 30 || second == 60) << second;
            EXPECT_EQ(*t.log, QStringLiteral("Видео: ") + t.nativeStats);
        }
    }
    EXPECT_EQ(lines, 2);
}

TEST_F(NativeControllerStatsTest, SummaryOfThePlaybackUpToTheLastTick) {
    const QString nothing =
        QStringLiteral("Видео: итог за 0 с — кадров 0 (0.0 fps), потеряно 0, ключевых кадров 0, из них после потерь 0");
    EXPECT_EQ(stats.summaryLine(0), nothing);
    stats.addKeyFrame(0);  // the first picture: nothing was lost before it
    tick({0, 30});
    stats.addKeyFrame(2);  // after losses: a recovery
    stats.addKeyFrame(2);  // a repeat with no loss in between: none
    tick({0, 45}, 2);
    stats.addKeyFrame(3);
    tick({0, 50}, 3);
    clock.advance(700ms);  // after the last tick: not counted
    EXPECT_EQ(stats.summaryLine(4), QStringLiteral("Видео: итог за 3 с — кадров 50 (16.7 fps), потеряно 4, "
                                                   "ключевых кадров 4, из них после потерь 2"));
    stats.restart();
    EXPECT_EQ(stats.summaryLine(0), nothing);
}

TEST(NalUnitTypes, BothStartCodesAndTheLimit) {
    struct Case {
        QByteArray frame;
        QList<int> types;
    };
    const Case cases[] = {
        {QByteArray::fromHex("00000001 67 aa 00000001 68 bb 000001 65 cc"), {7, 8, 5}},
        {QByteArray::fromHex("000001 e1 00 00"), {1}},
        {QByteArray::fromHex("0000 01"), {}},  // a start code at the very end
        {QByteArray::fromHex("ff ff"), {}},
        {QByteArray(), {}},
        {QByteArray::fromHex("000001 06").repeated(20), QList<int>(12, 6)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nalUnitTypes(c.frame), c.types) << c.frame.toHex().toStdString();
    }
}

TEST(NativeFrameNotes, FirstFramesKeyFramePausesAndSize) {
    test::VideoTestClock clock;
    NativeFrameNotes notes(clock.fn());
    const QByteArray key = QByteArray::fromHex("00000001 67 00000001 68 00000001 65");
    const QByteArray delta = QByteArray::fromHex("00000001 41");

    EXPECT_EQ(notes.frameArrived(delta, false),
              QStringList{QStringLiteral("Видео: первый кадр 5 Б, ключевой: false, блоки: [1]")});
    EXPECT_FALSE(notes.gotKeyFrame());
    EXPECT_EQ(notes.frameArrived(key, true),
              QStringList({QStringLiteral("Видео: пришёл ключевой кадр — картинка есть с чего начать"),
                           QStringLiteral("Видео: первый кадр 15 Б, ключевой: true, блоки: [7, 8, 5]")}));
    EXPECT_TRUE(notes.gotKeyFrame());
    EXPECT_TRUE(notes.frameArrived(key, true).isEmpty());

    clock.advance(200ms);
    EXPECT_FALSE(notes.frameAccepted(clock.now, 5));
    const SteadyTime submitStart = clock.now;
    clock.advance(250ms);
    EXPECT_EQ(notes.frameAccepted(submitStart, 4000),
              QStringLiteral("Видео: пауза 250 мс на приёме (само декодирование 250 мс, кадр 4000 Б)"));

    EXPECT_FALSE(notes.decodedSize(QSize()));
    EXPECT_EQ(notes.decodedSize(QSize(1280, 720)), QStringLiteral("Видео: размер кадра 1280×720"));
    EXPECT_FALSE(notes.decodedSize(QSize(1280, 720)));
    EXPECT_EQ(notes.nativeSize(), QSize(1280, 720));
}

}  // namespace
}  // namespace corvane
