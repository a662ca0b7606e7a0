// Whether the partner is still there. Both sides send a heartbeat every 2 s;
// the controller checks every 2 s how long the partner has been silent and
// gives up after 10 s, or after 45 s while nothing at all has arrived from
// it yet. The host checks the same way once the controller's first
// heartbeat has come: a link that is cut ends the session on both sides,
// and a controller that sends none is never given up for silence. Main
// thread only.
#pragma once

#include "app/session/session_log.h"
#include "app/session/session_timers.h"

#include <chrono>
#include <functional>
#include <memory>

namespace corvane {

class SessionLiveness {
public:
    static constexpr std::chrono::seconds kHeartbeatInterval{2};
    static constexpr std::chrono::seconds kCheckInterval{2};
    static constexpr std::chrono::seconds kSilenceLimit{10};
    static constexpr std::chrono::seconds kFirstContactLimit{45};

    // `stalled` gets the reason once, when the controller gives up.
    SessionLiveness(SessionTimers& timers, SessionLog log, std::function<void(const QString& reason)> stalled);

    // `beat` sends one heartbeat.
    void startHeartbeat(std::function<void()> beat);
    // Controller: the silence check.
    void startWatching();
    // Host: the silence check, from the partner's first heartbeat on.
    void watchFromFirstHeartbeat();
    // Stops the heartbeat and the check.
    void stop();

    // The silence starts again now: the session started or its connection came up.
    void restartSilence();
    // A message or frame of the partner arrived.
    void partnerSpoke();
    // The partner's heartbeat arrived (after partnerSpoke).
    void heartbeatHeard();

private:
    void _check();

    SessionTimers& timers_;
    SessionLog log_;
    std::function<void(const QString&)> stalled_;
    std::unique_ptr<RepeatingTimer> heartbeat_;
    std::unique_ptr<RepeatingTimer> check_;
    SteadyTime lastActivity_;
    bool gotAnything_ = false;
    bool awaitingHeartbeat_ = false;
};

}  // namespace corvane
