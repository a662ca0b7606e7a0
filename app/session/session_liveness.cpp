/*
 * Records the time of the partner's last activity, and a repeating check compares the silence
 * since then with a limit. The longer limit holds until anything has arrived, the shorter one
 * after that. The host arms its check through watchFromFirstHeartbeat, which the first
 * heartbeatHeard turns into startWatching.
 */
#include "app/session/session_liveness.h"

namespace corvane {

SessionLiveness::SessionLiveness(SessionTimers& timers, SessionLog log,
                                 std::function<void(const QString& reason)> stalled)
    : timers_(timers), log_(std::move(log)), stalled_(std::move(stalled)), lastActivity_(timers.now()) {}

void SessionLiveness::startHeartbeat(std::function<void()> beat) {
    heartbeat_ = timers_.every(kHeartbeatInterval, std::move(beat));
}

void SessionLiveness::startWatching() {
    check_ = timers_.every(kCheckInterval, [this] { _check(); });
}

void SessionLiveness::watchFromFirstHeartbeat() { awaitingHeartbeat_ = true; }

void SessionLiveness::stop() {
    // Cleared so that a heartbeat after stop does not start the check again.
    awaitingHeartbeat_ = false;
    heartbeat_.reset();
    check_.reset();
}

// gotAnything_ stays as it was, so before any contact the 45 s limit still holds.
void SessionLiveness::restartSilence() { lastActivity_ = timers_.now(); }

void SessionLiveness::partnerSpoke() {
    lastActivity_ = timers_.now();
    gotAnything_ = true;
}

void SessionLiveness::heartbeatHeard() {
    if (awaitingHeartbeat_) {
        awaitingHeartbeat_ = false;
        startWatching();
    }
}

void SessionLiveness::_check() {
    // Truncated to whole seconds: 9.9 s of silence counts as 9 and stays under the 10 s limit.
    const auto silence = std::chrono::duration_cast<std::chrono::seconds>(timers_.now() - lastActivity_);
    const auto limit = gotAnything_ ? kSilenceLimit : kFirstContactLimit;
    if (silence < limit) {
        return;
    }
    // The check stops before stalled_ runs, so the reason is reported once.
    check_.reset();
    if (gotAnything_) {
        log_(QStringLiteral("Партнёр не отвечает: пульс пропал — закрываю сессию"));
    } else {
        log_(QStringLiteral("Связь не установилась за ") + QString::number(limit.count()) +
             QStringLiteral(" с — закрываю сессию"));
    }
    stalled_(gotAnything_ ? QStringLiteral("партнёр не отвечает") : QStringLiteral("связь не установилась"));
}

}  // namespace corvane
