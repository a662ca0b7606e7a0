// Statistics texts from hand-made reports shaped like the WebRTC layer's.
#include "app/session/stats_text.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using rtc::StatsEntry;
using rtc::StatsReport;

StatsEntry entry(const char* id, const char* type, QVariantMap values) {
    return StatsEntry{QString::fromLatin1(id), QString::fromLatin1(type), 0, std::move(values)};
}

// The failed pair P0 comes first, so the text must choose the succeeded P1 rather than the first
// pair. Its candidates are found through localCandidateId and remoteCandidateId. The local one
// uses "address" and the remote one "ip", so both field names are covered.
StatsReport pathEntries(const char* remoteType, bool withRtt = true) {
    QVariantMap pair{{"state", "succeeded"},
                     {"localCandidateId", "L"},
                     {"remoteCandidateId", "R"},
                     {"availableOutgoingBitrate", 25'340'000.0}};
    if (withRtt) {
        pair.insert("currentRoundTripTime", 0.0124);
    }
    return {entry("P0", "candidate-pair", {{"state", "failed"}, {"localCandidateId", "X"}}),
            entry("P1", "candidate-pair", pair),
            entry("L", "local-candidate", {{"address", "192.168.1.2"}, {"port", 50000}, {"candidateType", "host"}}),
            entry("R", "remote-candidate", {{"ip", "203.0.113.7"}, {"port", 3478}, {"candidateType", remoteType}})};
}

TEST(ConnectionPath, DescribesSelectedPair) {
    // The rtt of 0.0124 s shows as 12 мс, and the pair's available bitrate does not appear in this
    // text.
    EXPECT_EQ(connectionPathText(pathEntries("relay")),
              QStringLiteral("\nсвязь: 192.168.1.2:50000 (локальный) → 203.0.113.7:3478 (TURN-релей), rtt 12 мс"));
    // Without currentRoundTripTime the rtt part is left out entirely.
    EXPECT_EQ(connectionPathText(pathEntries("prflx", false)),
              QStringLiteral("\nсвязь: 192.168.1.2:50000 (локальный) → 203.0.113.7:3478 (STUN)"));
}

TEST(ConnectionPath, NominatedPairWithMissingCandidates) {
    const StatsReport report{entry("P", "candidate-pair", {{"nominated", true}, {"remoteCandidateId", "R"}}),
                             entry("R", "remote-candidate", {{"candidateType", "weird"}})};
    // A nominated pair counts as selected even without a "succeeded" state. The missing local
    // candidate, the missing address and port, and the unknown type "weird" each print as "?".
    EXPECT_EQ(connectionPathText(report), QStringLiteral("\nсвязь: ? (?) → ? (?)"));
    // A pair that is neither succeeded nor nominated gives an empty string, as does an empty
    // report.
    EXPECT_EQ(connectionPathText({entry("P", "candidate-pair", {{"state", "in-progress"}})}), QString());
    EXPECT_EQ(connectionPathText({}), QString());
}

StatsReport inbound(double bytes, QVariantMap extra = {}) {
    QVariantMap values{{"kind", "video"}, {"bytesReceived", bytes}, {"codecId", "C1"}};
    // `extra` overrides the defaults, e.g. codecId "nope" in the test of missing values.
    values.insert(extra);
    // The audio entry comes first, so the line must pick the one of kind video. Its codec is found
    // through codecId, and "video/VP9" is shown as "VP9".
    return {entry("A", "inbound-rtp", {{"kind", "audio"}, {"codecId", "C2"}}), entry("V", "inbound-rtp", values),
            entry("C1", "codec", {{"mimeType", "video/VP9"}}), entry("C2", "codec", {{"mimeType", "audio/opus"}})};
}

TEST(InboundVideoLine, RateAppearsFromTheSecondReading) {
    RateMeter meter;
    const QVariantMap size{{"frameWidth", 1920}, {"frameHeight", 1080}, {"framesPerSecond", 29.6}};
    // On the first reading the meter has nothing to compare with, so no rate is shown; 29.6 fps is
    // rounded to 30.
    EXPECT_EQ(inboundVideoLine(inbound(1'000'000, size), meter, 10.0), QStringLiteral("VP9 1920×1080 30 fps"));
    // 1.25 MB in 0.5 s = 20.0 Mbit/s.
    EXPECT_EQ(inboundVideoLine(inbound(2'250'000, size), meter, 10.5),
              QStringLiteral("VP9 1920×1080 30 fps 20.0 Мбит/с"));
    // Too soon after the last reading, and a counter going down: no rate.
    EXPECT_EQ(inboundVideoLine(inbound(3'000'000, size), meter, 10.6), QStringLiteral("VP9 1920×1080 30 fps"));
    EXPECT_EQ(inboundVideoLine(inbound(100, size), meter, 12.0), QStringLiteral("VP9 1920×1080 30 fps"));
}

TEST(InboundVideoLine, MissingValuesAndPath) {
    RateMeter meter;
    // A zero width and an unknown codecId reduce the line to "? ? fps"; the path text follows
    // after its own line break.
    StatsReport report = inbound(0, {{"frameWidth", 0}, {"codecId", "nope"}});
    report.append(pathEntries("host"));
    EXPECT_EQ(inboundVideoLine(report, meter, 1.0),
              QStringLiteral("? ? fps\nсвязь: 192.168.1.2:50000 (локальный) → 203.0.113.7:3478 (локальный), rtt 12 мс"));
    // With no inbound video entry the result is nullopt, not a line of placeholders.
    EXPECT_EQ(inboundVideoLine({entry("A", "inbound-rtp", {{"kind", "audio"}})}, meter, 2.0), std::nullopt);
}

// The targetBitrate of 9,960,000 shows as 10.0, encoding fps 24.4 as 24, and the media source's 30
// as the capture rate.
StatsReport outbound(double bytes) {
    return {entry("O", "outbound-rtp",
                  {{"kind", "video"},
                   {"bytesSent", bytes},
                   {"codecId", "C"},
                   {"targetBitrate", 9'960'000},
                   {"framesPerSecond", 24.4},
                   {"qualityLimitationReason", "bandwidth"},
                   {"encoderImplementation", "vp8enc"}}),
            entry("M", "media-source", {{"kind", "video"}, {"framesPerSecond", 30}}),
            entry("C", "codec", {{"mimeType", "video/VP8"}})};
}

TEST(OutboundVideoLine, FullLineWithPathAndEncoding) {
    RateMeter meter;
    StatsReport report = outbound(0);
    report.append(pathEntries("srflx"));
    const QString enc = encodingLineText(EncodingLimits{16e6, 50e6, 30}, "high");
    // On the first reading the sent rate is "?". The path shows the two candidate types. The
    // channel's 25,340,000 shows as 25.3 Мбит/с, and the encoding text is appended at the end.
    EXPECT_EQ(outboundVideoLine(report, meter, 0.0, enc),
              QStringLiteral("хост: VP8 ?/10.0 Мбит/с, захват: 30 fps, кодирование: 24 fps, лимит: bandwidth, "
                             "кодер: vp8enc, путь: host→srflx, канал: 25.3 Мбит/с, rtt: 12 мс, профиль: high, enc: "
                             "16.0..50.0 Мбит, fps 30"));
    // 1,000,000 bytes more over 1.0 s is 8,000,000 bit/s, shown as 8.0.
    report[0].values["bytesSent"] = 1'000'000;
    EXPECT_TRUE(outboundVideoLine(report, meter, 1.0, QString())->startsWith(QStringLiteral("хост: VP8 8.0/10.0 Мбит/с")));
}

TEST(OutboundVideoLine, MissingEverythingButTheEntry) {
    RateMeter meter;
    const StatsReport report{entry("O", "outbound-rtp", {{"kind", "video"}})};
    // With only the kind present, every value prints as "?", and no path or encoding part is
    // added.
    EXPECT_EQ(outboundVideoLine(report, meter, 0.0, QString()),
              QStringLiteral("хост: ? ?/? Мбит/с, захват: ? fps, кодирование: ? fps, лимит: ?, кодер: ?"));
    // With no outbound entry the result is nullopt.
    EXPECT_EQ(outboundVideoLine({}, meter, 0.0, QString()), std::nullopt);
}

TEST(EncodingLine, AutoNoEncodingsAndError) {
    // Bitrate limits that are not set print as "—", while the fps is still shown.
    EXPECT_EQ(encodingLineText(EncodingLimits{std::nullopt, std::nullopt, 30}, "auto"),
              QStringLiteral(", профиль: auto, enc: —..— Мбит, fps 30"));
    // The limits are given in bit/s and shown in Mbit with one decimal: 1e6 gives 1.0, and 4e6
    // gives 4.0.
    EXPECT_EQ(encodingLineText(EncodingLimits{1e6, 4e6, 12}, "low"),
              QStringLiteral(", профиль: low, enc: 1.0..4.0 Мбит, fps 12"));
    // A default-constructed EncodingLimits has no fps either, so that prints "—" too.
    EXPECT_EQ(encodingLineText(EncodingLimits{}, "auto"), QStringLiteral(", профиль: auto, enc: —..— Мбит, fps —"));
    // Without any limits the profile is dropped and only a fixed marker follows "enc:".
    EXPECT_EQ(encodingLineText(std::nullopt, "auto"), QStringLiteral(", enc: НЕТ"));
    EXPECT_EQ(encodingLineError(), QStringLiteral(", enc: ошибка"));
}

}  // namespace
}  // namespace corvane
