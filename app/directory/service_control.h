// Start and stop of the host service through the OS's service manager
// ("sc" on Windows, systemctl on Linux). Every failure is ignored: a service
// that is not installed, already in the wanted state, a tool that cannot be
// started or hangs. Main thread only.
#pragma once

#include <QCoroTask>
#include <chrono>

namespace corvane {

class HostService {
public:
    // Asks for a start and returns at once; the request runs on its own.
    static void start();
    // Completes when the tool has finished, or after kLimit at most.
    static QCoro::Task<> stop();

    static constexpr std::chrono::milliseconds kLimit{3000};
};

}  // namespace corvane
