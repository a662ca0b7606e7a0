// While this machine is being controlled, a 40 ms timer keeps the UI's frame
// loop running and notices when the process was suspended (a tick arriving
// more than 700 ms after the previous one). Main thread only.
#pragma once

#include <QTimer>
#include <chrono>
#include <functional>

namespace corvane {

class KeepAliveWatchdog {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // requestFrame asks the UI to render a frame even if nothing changed.
    explicit KeepAliveWatchdog(std::function<void()> requestFrame, Clock clock = defaultClock());

    // Follows `hostingActive`: true (re)arms the watchdog, false stops it.
    void setActive(bool active);
    bool running() const { return timer_.isActive(); }
    // One timer tick (public so tests can drive it with their own clock).
    void tick();

    static constexpr std::chrono::milliseconds kInterval{40};
    static constexpr std::chrono::milliseconds kSuspensionGap{700};

private:
    static Clock defaultClock();

    std::function<void()> requestFrame_;
    Clock clock_;
    std::chrono::steady_clock::time_point lastTick_;
    QTimer timer_;
};

}  // namespace corvane
