/*
 * Writes the session's transfer observables. Speed is the byte growth since the last sample
 * divided by the elapsed time, taken at least 500 ms apart.
 */
#include "app/session/transfer_progress.h"

#include <cmath>

namespace corvane {

void TransferProgress::show(const QString& text, qint64 done, qint64 size) {
    label.set(text);
    progress.set(size > 0 ? std::optional<double>(static_cast<double>(done) / static_cast<double>(size))
                          : std::nullopt);
}

void TransferProgress::clear() {
    label.set(std::nullopt);
    progress.set(std::nullopt);
}

void TransferProgress::updateSpeed(qint64 bytes, bool reset) {
    const SteadyTime now = timers_.now();
    if (reset) {
        speedTime_ = now;
        speedBytes_ = bytes;
        speed.set(0);
        return;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - speedTime_).count();
    if (elapsed < 500) {
        return;
    }
    // 3,000,000 more bytes after 750 ms gives 4,000,000 per second. Early calls leave the sample
    // point alone, so their bytes count toward the next value.
    speed.set(std::llround(static_cast<double>(bytes - speedBytes_) * 1000.0 / static_cast<double>(elapsed)));
    speedTime_ = now;
    speedBytes_ = bytes;
}

}  // namespace corvane
