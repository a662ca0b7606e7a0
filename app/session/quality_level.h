// The quality levels a controller can ask for, and what each one sets on the
// host's video sender on the standard path.
#pragma once

#include "webrtc/media_types.h"

#include <QString>
#include <optional>

namespace corvane {

using DegradationPreference = rtc::DegradationPreference;

struct QualityPreset {
    std::optional<int> maxBitrate;  // bit/s; none: left to WebRTC
    std::optional<int> minBitrate;  // bit/s
    double maxFramerate = 30;
    double scaleResolutionDownBy = 1.0;
    DegradationPreference degradation = DegradationPreference::Balanced;
};

// "high", "medium", "low"; anything else is "auto".
QualityPreset qualityPreset(const QString& level);

}  // namespace corvane
