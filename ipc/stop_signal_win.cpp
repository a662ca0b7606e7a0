/*
 * Implements the stop signal as a manual-reset Windows event that starts unset: set() signals it
 * for good, isSet() is a zero wait, and a negative waitFor() time waits INFINITE.
 */
#include "ipc/stop_signal.h"

#include <windows.h>

namespace corvane::ipc {

StopSignal::StopSignal() : handle_(reinterpret_cast<intptr_t>(CreateEventW(nullptr, TRUE, FALSE, nullptr))) {}

StopSignal::~StopSignal() {
    if (handle_) {
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
    }
}

void StopSignal::set() { SetEvent(reinterpret_cast<HANDLE>(handle_)); }

bool StopSignal::isSet() const { return waitFor(0); }

bool StopSignal::waitFor(int ms) const {
    const DWORD timeout = ms < 0 ? INFINITE : DWORD(ms);
    return WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), timeout) == WAIT_OBJECT_0;
}

}  // namespace corvane::ipc
