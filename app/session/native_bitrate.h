// The host's bitrate on the own video path: the ceiling of the quality level,
// the bitrate the encoder runs at, and how many copies of each key frame go
// out. Once a second it adapts to the partner's loss reports ("vrx") and to
// the video channel's queue. It only decides: the session sends the bitrate
// to the plug-in and writes the log lines. UI thread only.
#pragma once

#include "app/session/session_timers.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

namespace corvane {

struct BitrateDecision {
    std::optional<int> setBitrate;  // bit/s for the encoder; none: leave it
    QStringList log;
};

class NativeBitrate {
public:
    using Clock = std::function<SteadyTime()>;

    static constexpr int kDefaultBitrate = 15'000'000;
    static constexpr int kMaxStartBitrate = 4'000'000;
    static constexpr int kMinBitrate = 600'000;
    static constexpr int kMinChange = 200'000;
    static constexpr std::chrono::milliseconds kMinInterval{900};

    // Bit/s of a quality level: "high", "medium", "low"; anything else is "auto".
    static int _bitrateForLevel(const QString& level);

    // An empty clock means the steady clock.
    explicit NativeBitrate(Clock clock = {});

    // Capture start at this level: the ceiling is the level's bitrate, the
    // bitrate starts at most at 4 Mbit/s. Returns the start bitrate.
    int startAt(const QString& level);

    // One "vrx" report of the partner.
    void addReport(int got, int lost);

    // `_adaptBitrate` with the video channel's buffered amount in bytes.
    BitrateDecision _adaptBitrate(qint64 bufferedAmount);

    // `_applyQuality` on the own path: ceiling and bitrate jump to the level's.
    BitrateDecision _applyQuality(const QString& level);

    int ceiling() const { return ceiling_; }
    int bitrate() const { return bitrate_; }
    int keyFrameCopies() const { return keyFrameCopies_; }

private:
    Clock clock_;
    int ceiling_ = kDefaultBitrate;
    int bitrate_ = kDefaultBitrate;
    int keyFrameCopies_ = 2;
    qint64 got_ = 0;
    qint64 lost_ = 0;
    std::optional<SteadyTime> lastAdaptation_;
};

}  // namespace corvane
