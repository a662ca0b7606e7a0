// Control of the host service through the OS's service manager.
#pragma once

namespace corvane {

class HostService {
public:
    // Asks the service manager to start the host service; returns at once,
    // never fails for the caller.
    static void start();
};

}  // namespace corvane
