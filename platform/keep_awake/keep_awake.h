// Keeps the machine and the display awake while this host shares its screen,
// and raises the process's scheduling standing. Three independent steps, each
// with its own result for the log line; nothing here fails for the caller.
// Called on one thread (the application's UI thread).
//
// Windows: SetThreadExecutionState, SetProcessInformation (power throttling)
// and SetPriorityClass, bound by name from kernel32.dll.
// Linux/X11: screen-saver suspension and DPMS off through XCB, minimal timer
// slack, and the lowest nice value the process is allowed.
#pragma once

#include <cstdint>
#include <string>

namespace corvane {

struct KeepAwakeResults {
    // Windows: the previous execution state; Linux: 1 when the screen saver
    // and display power management were switched as asked. -1: failed.
    std::int64_t execState = -1;
    // Windows: SetProcessInformation's return value; Linux: 1 when the timer
    // slack was set. -1: not available or failed.
    std::int64_t throttleOff = -1;
    // Windows: SetPriorityClass's return value; Linux: 1 when the priority
    // was changed, 0 when the process may not change it. -1: failed.
    std::int64_t priority = -1;
};

KeepAwakeResults applyKeepAwake(bool on);

// "setKeepAwake(<on>): execState=<n> throttleOff=<n> priority=<n>"
std::string keepAwakeLogLine(bool on, const KeepAwakeResults& results);

}  // namespace corvane
