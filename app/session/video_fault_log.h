// Tells the user about bad data on the "video" channel without letting a
// faulty or hostile partner flood the log: at most one line per interval,
// and the next line says how many faults went unmentioned since the last one.
// UI thread only.
#pragma once

#include "app/session/session_timers.h"

#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace corvane {

class VideoFaultLog {
public:
    using Log = std::function<void(const QString&)>;
    using Clock = std::function<SteadyTime()>;

    static constexpr std::chrono::seconds kInterval{10};

    // An empty clock means the steady clock.
    explicit VideoFaultLog(Log log, Clock clock = {});

    // One dropped piece of input; `reason` says what was wrong with it.
    void report(const QString& reason);

private:
    Log log_;
    Clock clock_;
    std::optional<SteadyTime> lastLine_;
    int unmentioned_ = 0;
};

}  // namespace corvane
