// The worker body shared by the "worker" and "console" modes.
#pragma once

#include "ipc/stop_signal.h"

namespace corvane {

// Exit status of a worker whose session's X server went away.
constexpr int kDisplayLostExitCode = 3;

// Serves the pipe until the stop signal is set (exit status 0) or the
// session's X server goes away (kDisplayLostExitCode), then shuts down in
// order. followDesktop: move to whatever desktop receives input (worker mode).
int runEngine(bool followDesktop, ipc::StopSignal& stop);

}  // namespace corvane
