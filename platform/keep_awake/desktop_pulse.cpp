#include "platform/keep_awake/desktop_pulse.h"

#include "platform/keep_awake/pulse_canvas.h"

#include <chrono>
#include <system_error>

namespace corvane {

DesktopPulse::~DesktopPulse() { stop(); }

void DesktopPulse::start() {
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) {
        return;
    }
    stopping_ = false;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No thread, nothing recorded: the next start tries again.
    }
}

void DesktopPulse::stop() {
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        thread = std::move(thread_);
    }
    wake_.notify_all();
    if (thread.joinable()) {
        thread.join();
    }
}

bool DesktopPulse::running() const {
    std::lock_guard lock(mutex_);
    return thread_.joinable();
}

void DesktopPulse::run() {
    const std::unique_ptr<PulseCanvas> canvas = PulseCanvas::open();
    int toggle = 0;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        lock.unlock();
        if (canvas && canvas->paint(toggle)) {
            toggle = 1 - toggle;
        }
        lock.lock();
        wake_.wait_for(lock, std::chrono::milliseconds(kIntervalMs), [this] { return stopping_; });
    }
}

}  // namespace corvane
