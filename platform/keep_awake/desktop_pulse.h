// A thread that changes one pixel at the top-left corner of the screen every
// 120 ms between two nearly black colours, so that the screen's content is
// never entirely still while it is being captured.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace corvane {

class DesktopPulse {
public:
    static constexpr int kIntervalMs = 120;

    DesktopPulse() = default;
    ~DesktopPulse();
    DesktopPulse(const DesktopPulse&) = delete;
    DesktopPulse& operator=(const DesktopPulse&) = delete;

    // Starts the thread unless it runs. Returns once it has started (or could
    // not be started). Called on the owner's thread.
    void start();
    // Stops the thread without waiting out its current pause, and joins it.
    void stop();
    bool running() const;

private:
    void run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace corvane
