// The values the layer measures itself land in the W3C entries the session's
// statistics texts read: sizes, rates and the encoder on "outbound-rtp", the
// received picture on "inbound-rtp", and the capture as "media-source".
#include "webrtc/internal/stats_convert.h"

#include <gtest/gtest.h>

namespace corvane::rtc::detail {
namespace {

StatsReport rtpReport() {
    return {StatsEntry{QStringLiteral("out1"), QStringLiteral("outbound-rtp"), 1, {}},
            StatsEntry{QStringLiteral("in1"), QStringLiteral("inbound-rtp"), 1, {}},
            StatsEntry{QStringLiteral("pc"), QStringLiteral("peer-connection"), 1, {}}};
}

const StatsEntry* find(const StatsReport& report, const char* type) {
    for (const StatsEntry& e : report) {
        if (e.type == QLatin1String(type)) {
            return &e;
        }
    }
    return nullptr;
}

TEST(StatsDecoration, SentAndReceivedVideoFillTheirEntries) {
    StatsReport report = rtpReport();
    const SentVideoStats sent{QStringLiteral("media-source-t1"), QStringLiteral("t1"), 14.5, 2'000'000,
                              QSize(640, 360), QStringLiteral("vp8enc"), CaptureStats{QSize(1280, 720), 15}};
    decorateStats(report, sent, ReceivedVideoStats{29.0, QSize(800, 600)}, 1234);

    const QVariantMap out = find(report, "outbound-rtp")->values;
    EXPECT_EQ(out.value(QStringLiteral("kind")), QStringLiteral("video"));
    EXPECT_EQ(out.value(QStringLiteral("mediaSourceId")), QStringLiteral("media-source-t1"));
    EXPECT_EQ(out.value(QStringLiteral("framesPerSecond")).toDouble(), 14.5);
    EXPECT_EQ(out.value(QStringLiteral("targetBitrate")).toDouble(), 2'000'000.0);
    EXPECT_EQ(out.value(QStringLiteral("frameWidth")).toInt(), 640);
    EXPECT_EQ(out.value(QStringLiteral("frameHeight")).toInt(), 360);
    EXPECT_EQ(out.value(QStringLiteral("encoderImplementation")), QStringLiteral("vp8enc"));

    const QVariantMap in = find(report, "inbound-rtp")->values;
    EXPECT_EQ(in.value(QStringLiteral("framesPerSecond")).toDouble(), 29.0);
    EXPECT_EQ(in.value(QStringLiteral("frameWidth")).toInt(), 800);
    EXPECT_EQ(in.value(QStringLiteral("frameHeight")).toInt(), 600);

    const StatsEntry* source = find(report, "media-source");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->id, QStringLiteral("media-source-t1"));
    EXPECT_EQ(source->timestamp, 1234.0);
    EXPECT_EQ(source->values.value(QStringLiteral("trackIdentifier")), QStringLiteral("t1"));
    EXPECT_EQ(source->values.value(QStringLiteral("width")).toInt(), 1280);
    EXPECT_EQ(source->values.value(QStringLiteral("framesPerSecond")).toDouble(), 15.0);
}

TEST(StatsDecoration, WhatIsNotKnownIsLeftOut) {
    StatsReport nothing = rtpReport();
    decorateStats(nothing, std::nullopt, std::nullopt, 1);
    for (const StatsEntry& e : nothing) {
        EXPECT_TRUE(e.values.isEmpty()) << e.type.toStdString();
    }
    EXPECT_EQ(nothing.size(), 3);

    // A sender whose track and capture ended, a receiver before its first frame.
    StatsReport ended = rtpReport();
    decorateStats(ended, SentVideoStats{QStringLiteral("media-source-t1"), {}, 0, 0, {}, {}, std::nullopt},
                  ReceivedVideoStats{0, {}}, 1);
    EXPECT_FALSE(find(ended, "inbound-rtp")->values.contains(QStringLiteral("frameWidth")));
    EXPECT_EQ(find(ended, "media-source")->values.keys(), QStringList{QStringLiteral("kind")});
}

}  // namespace
}  // namespace corvane::rtc::detail
