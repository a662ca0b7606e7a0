/*
 * Checks how the JSON field readers treat each value type, and that each quality level name maps
 * to its preset.
 */
#include "app/session/message_fields.h"
#include "app/session/quality_level.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace corvane {
namespace {

QJsonObject json(const char* text) { return QJsonDocument::fromJson(text).object(); }

// Numbers truncate toward zero (7.9 gives 7, -2.5 gives -2); null and a missing key give 0; a
// string or a boolean gives nullopt; 1e300 clamps to the largest qint64.
TEST(ReadInt, TruncatesAnyNumberAndDefaultsToZero) {
    const QJsonObject m = json(R"({"a": 7, "b": 7.9, "c": -2.5, "d": null, "e": "5", "f": true, "g": 1e300})");
    EXPECT_EQ(readInt(m, "a"), 7);
    EXPECT_EQ(readInt(m, "b"), 7);
    EXPECT_EQ(readInt(m, "c"), -2);
    EXPECT_EQ(readInt(m, "d"), 0);
    EXPECT_EQ(readInt(m, "missing"), 0);
    EXPECT_EQ(readInt(m, "e"), std::nullopt);
    EXPECT_EQ(readInt(m, "f"), std::nullopt);
    EXPECT_EQ(readInt(m, "g"), std::numeric_limits<qint64>::max());
}

// Only the JSON literal true reads as true: the string "true" and the number 1 do not.
TEST(ReadBool, OnlyTheLiteralTrue) {
    const QJsonObject m = json(R"({"a": true, "b": "true", "c": 1, "d": false, "e": null})");
    EXPECT_TRUE(readBool(m, "a"));
    for (const char* key : {"b", "c", "d", "e", "missing"}) {
        EXPECT_FALSE(readBool(m, key)) << key;
    }
}

TEST(ReadText, OnlyStrings) {
    const QJsonObject m = json(R"({"a": "x", "b": 1, "c": null})");
    EXPECT_EQ(readText(m, "a"), QStringLiteral("x"));
    EXPECT_EQ(readText(m, "b"), std::nullopt);
    // Null gives nullopt here, while readInt reads null as 0.
    EXPECT_EQ(readText(m, "c"), std::nullopt);
}

// One row per level name, holding the preset fields that name must yield.
struct LevelCase {
    const char* level;
    std::optional<int> maxBitrate;
    std::optional<int> minBitrate;
    double framerate;
    double scale;
    DegradationPreference degradation;
};

class QualityPresetTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(QualityPresetTest, MatchesTheTable) {
    const LevelCase& c = GetParam();
    const QualityPreset p = qualityPreset(QString::fromLatin1(c.level));
    EXPECT_EQ(p.maxBitrate, c.maxBitrate);
    EXPECT_EQ(p.minBitrate, c.minBitrate);
    EXPECT_EQ(p.maxFramerate, c.framerate);
    EXPECT_EQ(p.scaleResolutionDownBy, c.scale);
    EXPECT_EQ(p.degradation, c.degradation);
}

using D = DegradationPreference;
// Names match case-sensitively: "HIGH" gets the same preset as "auto", with no bitrate bounds and
// Balanced degradation; only "low" scales the resolution down, by 1.5.
INSTANTIATE_TEST_SUITE_P(Levels, QualityPresetTest,
                         ::testing::Values(LevelCase{"high", 50'000'000, 16'000'000, 30, 1.0, D::MaintainResolution},
                                           LevelCase{"medium", 16'000'000, 6'000'000, 20, 1.0, D::MaintainResolution},
                                           LevelCase{"low", 4'000'000, 1'000'000, 12, 1.5, D::MaintainResolution},
                                           LevelCase{"auto", std::nullopt, std::nullopt, 30, 1.0, D::Balanced},
                                           LevelCase{"HIGH", std::nullopt, std::nullopt, 30, 1.0, D::Balanced}));

}  // namespace
}  // namespace corvane
