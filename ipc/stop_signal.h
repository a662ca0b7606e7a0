// A manual-reset stop signal that the transports can wait on together with
// their I/O (an eventfd on Linux, an event object on Windows). Once set it
// stays set.
#pragma once

#include <cstdint>

namespace corvane::ipc {

class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    // Thread-safe and async-signal-safe on Linux (one write to the eventfd).
    void set();
    bool isSet() const;
    // Waits up to ms milliseconds (negative: no limit); true when set.
    bool waitFor(int ms) const;
    // The eventfd (Linux) or event HANDLE (Windows), for the transports' waits.
    intptr_t nativeHandle() const { return handle_; }

private:
    intptr_t handle_;
};

}  // namespace corvane::ipc
