/*
 * Maps a level name to fixed sender limits. Only the exact strings "high", "medium" and "low"
 * match; any other text, empty included, gets no bitrate limits and balanced degradation.
 */
#include "app/session/quality_level.h"

namespace corvane {

QualityPreset qualityPreset(const QString& level) {
    using D = DegradationPreference;
    if (level == QLatin1String("high")) {
        return {50'000'000, 16'000'000, 30, 1.0, D::MaintainResolution};
    }
    if (level == QLatin1String("medium")) {
        return {16'000'000, 6'000'000, 20, 1.0, D::MaintainResolution};
    }
    if (level == QLatin1String("low")) {
        // "low" is the only level that also scales the resolution down, by 1.5.
        return {4'000'000, 1'000'000, 12, 1.5, D::MaintainResolution};
    }
    return {std::nullopt, std::nullopt, 30, 1.0, D::Balanced};
}

}  // namespace corvane
