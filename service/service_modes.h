// What each command-line mode does on this system.
#pragma once

#include "ipc/stop_signal.h"

#include <string>

namespace corvane {

// Runs before anything else (Windows: a C runtime invalid-parameter handler
// that does not end the process).
void prepareProcess();
int installService();
int uninstallService();
// "stage-update <update folder>", started elevated by the application on
// Windows: copies the update folder out of the user's reach and runs the
// copied script (Linux installations run their script as the user).
int stageUpdate();
// The service itself ("run"); any other argument gets the usage line.
int runService(const std::string& argument);
// Console mode: Ctrl+C, Ctrl+Break or closing the console set the signal.
void stopOnConsoleEvents(ipc::StopSignal& stop);
// Worker mode: how the watchdog's request to end reaches the worker body
// (Linux: SIGTERM; on Windows the watchdog terminates the process).
void stopOnTermination(ipc::StopSignal& stop);

}  // namespace corvane
