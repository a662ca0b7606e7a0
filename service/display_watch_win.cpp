#include "service/display_watch.h"

namespace corvane {

// Windows has no display server that goes away under the worker; a change of
// session reaches it through the watchdog.
struct DisplayWatch::Connection {};

DisplayWatch::DisplayWatch() = default;

DisplayWatch::~DisplayWatch() = default;

bool DisplayWatch::waitForStopOrLoss(const ipc::StopSignal& stop) {
    stop.waitFor(-1);
    return false;
}

}  // namespace corvane
