#include "app/session/proof_throttle.h"

#include <algorithm>

namespace corvane {

int64_t ProofThrottle::lockedFor(const QString& peer, int64_t nowMs) const {
    const auto it = peers_.constFind(peer);
    if (it == peers_.constEnd()) {
        return 0;
    }
    return std::max<int64_t>(0, it->lockedUntil - nowMs);
}

int64_t ProofThrottle::recordWrong(const QString& peer, int64_t nowMs) {
    Peer& p = peers_[peer];
    while (!p.wrongAt.isEmpty() && nowMs - p.wrongAt.first() >= kWindowMs) {
        p.wrongAt.removeFirst();
    }
    p.wrongAt.append(nowMs);
    if (p.wrongAt.size() < kMaxWrong) {
        return 0;
    }
    const int shift = std::min(p.lockouts, 6);  // 2^6 minutes passes the cap
    const int64_t cooldown = std::min(kFirstCooldownMs << shift, kMaxCooldownMs);
    ++p.lockouts;
    p.wrongAt.clear();
    p.lockedUntil = nowMs + cooldown;
    return cooldown;
}

void ProofThrottle::reset(const QString& peer) { peers_.remove(peer); }

}  // namespace corvane
