// The X server of the user's session, as the worker sees it. When it goes
// away (the user logged out, the display server ended or crashed) the worker
// ends in order instead of serving a desktop that no longer exists; the
// watchdog then starts the next worker, as for any worker that ends.
#pragma once

#include "ipc/stop_signal.h"

#include <memory>

namespace corvane {

class DisplayWatch {
public:
    // Connects to the session's display (DISPLAY). Without one, or where the
    // platform has no display server to lose (Windows), no loss is ever
    // reported.
    DisplayWatch();
    ~DisplayWatch();
    DisplayWatch(const DisplayWatch&) = delete;
    DisplayWatch& operator=(const DisplayWatch&) = delete;

    // Blocks until the stop signal is set (false) or the display server has
    // gone away (true). Called on the worker's main thread.
    bool waitForStopOrLoss(const ipc::StopSignal& stop);

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

}  // namespace corvane
