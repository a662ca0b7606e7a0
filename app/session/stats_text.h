// The one-line diagnostics of the standard video path, built from one WebRTC
// statistics report: what the controller receives, what the host captures,
// encodes and sends, and which network path the connection took. Missing
// values show as "?"; nothing here fails.
#pragma once

#include "webrtc/rtc_types.h"

#include <QString>
#include <optional>

namespace corvane {

// Bit rate from successive byte counts of one stream. The first reading, a
// counter that went down and readings less than 0.2 s apart give no rate;
// every reading is kept for the next one.
class RateMeter {
public:
    // Mbit/s.
    std::optional<double> update(double bytes, double nowSeconds);

private:
    std::optional<double> lastBytes_;
    double lastSeconds_ = 0;
};

// What the host's video sender has set on its first encoding.
struct EncodingLimits {
    std::optional<double> minBitrate;  // bit/s
    std::optional<double> maxBitrate;  // bit/s
    std::optional<double> maxFramerate;
};

// A line break, then "связь: <local> (<kind>) → <remote> (<kind>)[, rtt N мс]";
// empty without a selected candidate pair.
QString connectionPathText(const rtc::StatsReport& report);

// Controller: codec, size, frame rate, receive rate and path of the inbound
// video; none without an inbound video entry.
std::optional<QString> inboundVideoLine(const rtc::StatsReport& report, RateMeter& rate, double nowSeconds);

// Host: "хост: ..." from the outbound video, its media source and the
// selected pair, followed by encodingLine; none without an outbound video entry.
std::optional<QString> outboundVideoLine(const rtc::StatsReport& report, RateMeter& rate, double nowSeconds,
                                         const QString& encodingLine);

// Host: ", профиль: <level>, enc: <min>..<max> Мбит, fps <n>" from the first
// encoding, or ", enc: НЕТ" when the sender has no encodings.
QString encodingLineText(const std::optional<EncodingLimits>& firstEncoding, const QString& level);
// What the encoding part shows when reading the parameters failed.
QString encodingLineError();

}  // namespace corvane
