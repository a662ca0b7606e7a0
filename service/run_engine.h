// The worker body shared by the "worker" and "console" modes.
#pragma once

#include "ipc/stop_signal.h"

namespace corvane {

// Serves the pipe until the stop signal is set, then shuts down in order.
// followDesktop: move to whatever desktop receives input (worker mode).
int runEngine(bool followDesktop, const ipc::StopSignal& stop);

}  // namespace corvane
