// Moves the calling thread to the desktop that currently receives input (the
// normal desktop, an elevation prompt, the logon or lock screen). Windows
// only: on Linux the watchdog follows the active session instead, and a
// uinput device reaches every session, so there the switch is a no-op.
#pragma once

#include <memory>
#include <string>

namespace corvane {

class ServiceLog;

class DesktopSwitcher {
public:
    virtual ~DesktopSwitcher() = default;
    // True if the calling thread was moved; the input desktop's name (UTF-8)
    // goes to *name when asked for. Affects only the calling thread.
    virtual bool switchToInputDesktop(std::string* name = nullptr) = 0;
};

std::unique_ptr<DesktopSwitcher> createDesktopSwitcher(ServiceLog& log);

}  // namespace corvane
