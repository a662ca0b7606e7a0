// Loss of the X server the application shows on (the user logged out, the
// display server crashed or was stopped). Left alone, Xlib ends the process
// from whichever thread meets the broken connection (a capture thread of
// GStreamer included) and Qt ends it from the main thread, while the other
// threads still run: the exit handlers then crash and partners get no "bye".
//
// With this object every thread that meets the loss hands it to the main
// thread and waits there for the end; the main thread logs the loss, runs the
// application's quit path (sessions closed with one "bye" each, the signaling
// connection closed) for at most a few seconds and ends the process with
// kExitCode, without running the exit handlers that crash. One object per
// process, made on the main thread once the QApplication and everything its
// sessions use are up, and kept until the event loop has returned.
#pragma once

#include <functional>
#include <memory>

namespace corvane {

class DisplayLoss {
public:
    // Exit status of a process that ended because its X server went away.
    static constexpr int kExitCode = 3;

    // onLoss starts the quit path (once, on the main thread); the quit path
    // ends the event loop with QCoreApplication::exit when it is done.
    explicit DisplayLoss(std::function<void()> onLoss);
    ~DisplayLoss();
    DisplayLoss(const DisplayLoss&) = delete;
    DisplayLoss& operator=(const DisplayLoss&) = delete;

private:
    struct Platform;
    std::unique_ptr<Platform> platform_;
};

}  // namespace corvane
