// Value types of the media side: codecs and sender parameters (W3C names).
#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace corvane::rtc {

struct RtpCodecCapability {
    QString mimeType;  // "video/VP8", "video/VP9", "video/H264", "video/AV1"
    int clockRate = 90000;
    QString sdpFmtpLine;
    bool operator==(const RtpCodecCapability&) const = default;
};

struct RtpCapabilities {
    QList<RtpCodecCapability> codecs;
};

enum class RtpTransceiverDirection { SendRecv, SendOnly, RecvOnly, Inactive };

enum class DegradationPreference { Balanced, MaintainFramerate, MaintainResolution };
enum class RtcPriority { VeryLow, Low, Medium, High };

struct RtpEncodingParameters {
    bool active = true;
    std::optional<qint64> maxBitrate;  // bit/s
    std::optional<qint64> minBitrate;  // bit/s (kept; the encoders here have no floor)
    std::optional<double> maxFramerate;
    double scaleResolutionDownBy = 1.0;
    RtcPriority priority = RtcPriority::Low;
};

struct RtpParameters {
    QList<RtpEncodingParameters> encodings;
    DegradationPreference degradationPreference = DegradationPreference::Balanced;
};

QString toString(DegradationPreference preference);  // "maintain-resolution", ...

}  // namespace corvane::rtc
