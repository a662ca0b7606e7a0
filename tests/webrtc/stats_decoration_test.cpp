// The values the layer measures itself land in the W3C entries the session's
// statistics texts read: sizes, rates and the encoder on "outbound-rtp", the
// received picture on "inbound-rtp", and the capture as "media-source"; and
// only a candidate pair that ICE selected counts as the connection's path.
#include "webrtc/internal/gst_ptr.h"
#include "webrtc/internal/stats_convert.h"

#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <gtest/gtest.h>

#include <QHash>

namespace corvane::rtc::detail {
namespace {

// Builds a fresh report with one outbound-rtp, one inbound-rtp and one peer-connection entry, each
// with empty values and timestamp 1. Whatever values a test finds afterwards were added by
// decorateStats.
StatsReport rtpReport() {
    return {StatsEntry{QStringLiteral("out1"), QStringLiteral("outbound-rtp"), 1, {}},
            StatsEntry{QStringLiteral("in1"), QStringLiteral("inbound-rtp"), 1, {}},
            StatsEntry{QStringLiteral("pc"), QStringLiteral("peer-connection"), 1, {}}};
}

// Returns the first entry of that type or nullptr. The pointer points into the report, so it is
// only valid while the report is unchanged. Callers dereference it without a check only for types
// that rtpReport always contains.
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
    // In field order: media source id, track id, 14.5 fps sent, 2,000,000 target bitrate, 640x360
    // encoded size, encoder name, and a 1280x720 capture at 15 fps. The fields use distinct
    // numbers, so a value landing in the wrong field is caught.
    const SentVideoStats sent{QStringLiteral("media-source-t1"), QStringLiteral("t1"), 14.5, 2'000'000,
                              QSize(640, 360), QStringLiteral("vp8enc"), CaptureStats{QSize(1280, 720), 15}};
    decorateStats(report, sent, ReceivedVideoStats{29.0, QSize(800, 600)}, 1234);

    const QVariantMap out = find(report, "outbound-rtp")->values;
    // "kind" is not among the inputs; the outbound entry is expected to be marked as video anyway.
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

    // The media-source entry is new; its id must equal the outbound entry's mediaSourceId so the
    // two can be linked.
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
    // Zero rates, zero bitrate, empty sizes, no encoder name and no capture stand for a sender
    // whose track ended. Zero rate and empty size stand for a receiver with no frame yet.
    decorateStats(ended, SentVideoStats{QStringLiteral("media-source-t1"), {}, 0, 0, {}, {}, std::nullopt},
                  ReceivedVideoStats{0, {}}, 1);
    // An empty QSize must not become a frameWidth of 0; the key must be absent.
    EXPECT_FALSE(find(ended, "inbound-rtp")->values.contains(QStringLiteral("frameWidth")));
    // The media-source entry is still appended because a sender exists, but it holds nothing
    // except "kind".
    EXPECT_EQ(find(ended, "media-source")->values.keys(), QStringList{QStringLiteral("kind")});
}

// webrtcbin 1.22's report as it comes with a bundled media section: a pair
// for each transport, with candidates only on the one that carries the
// traffic, and those candidates typed the wrong way round.
TEST(StatsConversion, OnlyAPairWithItsCandidatesIsSelectedAndNamesThemLocalAndRemote) {
    // gst_init must run before GST_TYPE_WEBRTC_STATS_TYPE is used; repeated calls are allowed.
    gst_init(nullptr, nullptr);
    // Each test structure is named after its id and carries the "type" and "id" fields that
    // convertStats reads.
    const auto entry = [](const char* id, GstWebRTCStatsType type) {
        return gst_structure_new(id, "type", GST_TYPE_WEBRTC_STATS_TYPE, type, "id", G_TYPE_STRING, id, nullptr);
    };
    // Only "used" names its two candidates; "bundled" refers to none.
    GstStructure* used = entry("used", GST_WEBRTC_STATS_CANDIDATE_PAIR);
    gst_structure_set(used, "local-candidate-id", G_TYPE_STRING, "l1", "remote-candidate-id", G_TYPE_STRING, "r1",
                      nullptr);
    const UniquePtr<GstStructure, gst_structure_free> stats(gst_structure_new_empty("stats"));
    // l1 is typed remote and r1 local, the reverse of the roles "used" gives them, while "other"
    // belongs to no pair.
    for (GstStructure* e : {used, entry("bundled", GST_WEBRTC_STATS_CANDIDATE_PAIR),
                            entry("l1", GST_WEBRTC_STATS_REMOTE_CANDIDATE), entry("r1", GST_WEBRTC_STATS_LOCAL_CANDIDATE),
                            entry("other", GST_WEBRTC_STATS_REMOTE_CANDIDATE)}) {
        // The next line frees e, so this relies on gst_structure_set keeping its own copy of the
        // boxed structure.
        gst_structure_set(stats.get(), gst_structure_get_name(e), GST_TYPE_STRUCTURE, e, nullptr);
        gst_structure_free(e);
    }

    const StatsReport report = convertStats(stats.get());
    QHash<QString, QString> types;
    for (const StatsEntry& e : report) {
        types.insert(e.id, e.type);
        if (e.type == QLatin1String("candidate-pair")) {
            // Only the pair whose candidates are present may come out as succeeded and nominated;
            // "bundled" must get neither.
            const bool selected = e.id == QLatin1String("used");
            EXPECT_EQ(e.values.value(QStringLiteral("state")).toString() == QLatin1String("succeeded"), selected)
                << e.id.toStdString();
            EXPECT_EQ(e.values.value(QStringLiteral("nominated")).toBool(), selected) << e.id.toStdString();
        }
    }
    // Five distinct ids means every input structure produced an entry and no unexpected ids
    // appeared.
    EXPECT_EQ(types.size(), 5);
    // The role comes from the pair's localCandidateId and remoteCandidateId, so l1 and r1 lose
    // their reversed input types.
    EXPECT_EQ(types.value(QStringLiteral("l1")), QStringLiteral("local-candidate"));
    EXPECT_EQ(types.value(QStringLiteral("r1")), QStringLiteral("remote-candidate"));
    // A candidate no pair refers to keeps the type it was given.
    EXPECT_EQ(types.value(QStringLiteral("other")), QStringLiteral("remote-candidate"));
}

}  // namespace
}  // namespace corvane::rtc::detail
