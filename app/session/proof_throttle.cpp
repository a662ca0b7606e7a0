/*
 * Counts each wrong proof twice, in the peer's own budget and in a single host-wide one. Each
 * budget keeps a sliding 10-minute window of timestamps and starts a doubling cool-down once its
 * limit is reached. The peer table is trimmed before a new peer is added, so it never grows past
 * kMaxPeers.
 */
#include "app/session/proof_throttle.h"

#include <algorithm>
#include <utility>

namespace corvane {

int64_t ProofThrottle::Budget::recordWrong(int64_t nowMs, int maxWrong) {
    // Only proofs from the last 10 minutes count. A timestamp exactly kWindowMs old is dropped
    // too.
    while (!wrongAt.isEmpty() && nowMs - wrongAt.first() >= kWindowMs) {
        wrongAt.removeFirst();
    }
    wrongAt.append(nowMs);
    lastWrongMs = nowMs;
    if (wrongAt.size() < maxWrong) {
        return 0;
    }
    // Worked values: lockouts 0 gives 60 s, 1 gives 120 s, 3 gives 480 s. From 6 on, the shift
    // stays at 6, which is 64 minutes and is capped to 60.
    const int shift = std::min(lockouts, 6);  // 2^6 minutes passes the cap
    const int64_t cooldown = std::min(kFirstCooldownMs << shift, kMaxCooldownMs);
    ++lockouts;
    // The count restarts from zero, so after a lock-out another full maxWrong proofs are needed
    // before the next one.
    wrongAt.clear();
    lockedUntil = nowMs + cooldown;
    return cooldown;
}

int64_t ProofThrottle::Budget::lockedFor(int64_t nowMs) const { return std::max<int64_t>(0, lockedUntil - nowMs); }

bool ProofThrottle::Budget::forgettable(int64_t nowMs) const {
    // A budget can be forgotten only when it is unlocked and its last wrong proof is a whole
    // window old.
    return lockedFor(nowMs) == 0 && nowMs - lastWrongMs >= kWindowMs;
}

int64_t ProofThrottle::lockedFor(const QString& peer, int64_t nowMs) const {
    const auto it = peers_.constFind(peer);
    return it == peers_.constEnd() ? 0 : it->lockedFor(nowMs);
}

int64_t ProofThrottle::hostWideLockedFor(int64_t nowMs) const { return hostWide_.lockedFor(nowMs); }

ProofThrottle::Lockout ProofThrottle::recordWrong(const QString& peer, int64_t nowMs) {
    if (!peers_.contains(peer)) {
        _makeRoom(nowMs);
    }
    return {peers_[peer].recordWrong(nowMs, kMaxWrong), hostWide_.recordWrong(nowMs, kMaxWrongHostWide)};
}

void ProofThrottle::reset(const QString& peer) { peers_.remove(peer); }

void ProofThrottle::_makeRoom(int64_t nowMs) {
    if (peers_.size() < kMaxPeers) {
        return;
    }
    // Forgettable peers go first. A peer still locked out or inside its window is kept here.
    peers_.removeIf([nowMs](const auto& entry) { return entry.value().forgettable(nowMs); });
    if (peers_.size() < kMaxPeers) {
        return;
    }
    // Every remembered peer is still counting: the one wrong longest ago
    // goes, a locked-out one only when all are locked out.
    const auto oldest = std::min_element(peers_.begin(), peers_.end(), [nowMs](const Budget& a, const Budget& b) {
        // Pairs compare the lock flag first, so unlocked peers sort before locked ones; among
        // equals the earliest lastWrongMs is the minimum that gets erased.
        return std::pair(a.lockedFor(nowMs) > 0, a.lastWrongMs) < std::pair(b.lockedFor(nowMs) > 0, b.lastWrongMs);
    });
    peers_.erase(oldest);
}

}  // namespace corvane
