// What a session shows of its running file transfer: the label ("↑ name"
// while sending, "↓ name" while receiving), the share done and the speed.
// One set per session, written by the sender and the receiver. Main thread only.
#pragma once

#include "app/core/observable.h"
#include "app/session/session_timers.h"

#include <QString>
#include <optional>

namespace corvane {

class TransferProgress {
public:
    explicit TransferProgress(SessionTimers& timers) : timers_(timers) {}

    // A transfer of that label begins or goes on at `done` of `size` bytes;
    // none as progress for an empty file.
    void show(const QString& label, qint64 done, qint64 size);
    // No transfer runs: label and progress none.
    void clear();
    // The speed: restarted at `bytes` (0 shown), or recomputed at most twice a second.
    void updateSpeed(qint64 bytes, bool reset);

    Observable<std::optional<QString>> label{std::nullopt};
    Observable<std::optional<double>> progress{std::nullopt};
    // Bytes per second; 0 after a reset.
    Observable<qint64> speed{0};

private:
    SessionTimers& timers_;
    SteadyTime speedTime_{};
    qint64 speedBytes_ = 0;
};

}  // namespace corvane
