// The host's once-a-second text about the own video path (`nativeStats`):
// what the plug-in captured and encoded, and what went out on the channel.
// The session counts sent and skipped frames here; at each tick it takes the
// seconds since the last one, adapts the bitrate, asks the plug-in for its
// figures and then finishes the tick. UI thread only.
#pragma once

#include "app/session/session_timers.h"

#include <QString>
#include <functional>
#include <optional>

namespace corvane {

class NativeHostStats {
public:
    using Clock = std::function<SteadyTime()>;

    // An empty clock means the steady clock.
    explicit NativeHostStats(Clock clock = {});

    // Capture start: zero the counters and note the time.
    void restart();
    // One frame sent (its length counted once, whatever the key-frame copies).
    void addSent(qsizetype frameBytes);
    // One frame dropped in front of a full channel.
    void addSkipped();

    // Seconds since the last tick; none when no time has passed.
    std::optional<double> secondsSinceTick() const;
    // The `nativeStats` text from the plug-in's "captureFps" and "encodeMs";
    // zeroes the counters and notes the time.
    QString finishTick(double seconds, double captureFps, double encodeMs);

private:
    Clock clock_;
    SteadyTime lastTick_{};
    int frames_ = 0;
    qint64 bytes_ = 0;
    int skipped_ = 0;
};

}  // namespace corvane
