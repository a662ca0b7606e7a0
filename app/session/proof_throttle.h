// Limits password guessing per peer ID: after 5 wrong proofs within 10
// minutes the peer is locked out for a cool-down that doubles with each
// lock-out (1, 2, 4 ... minutes, at most 1 hour). A correct proof or the host
// user's consent forgets the peer. Time comes from the caller (milliseconds
// of a monotonic clock) so that the rules can be tested. UI thread only.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <cstdint>

namespace corvane {

class ProofThrottle {
public:
    static constexpr int kMaxWrong = 5;
    static constexpr int64_t kWindowMs = 10 * 60'000;
    static constexpr int64_t kFirstCooldownMs = 60'000;
    static constexpr int64_t kMaxCooldownMs = 60 * 60'000;

    // Milliseconds left of the peer's lock-out; 0 when it may try.
    int64_t lockedFor(const QString& peer, int64_t nowMs) const;
    // Counts a wrong proof; returns the cool-down it started, or 0.
    int64_t recordWrong(const QString& peer, int64_t nowMs);
    void reset(const QString& peer);

private:
    struct Peer {
        QList<int64_t> wrongAt;  // within the window, oldest first
        int lockouts = 0;
        int64_t lockedUntil = 0;
    };
    QHash<QString, Peer> peers_;
};

}  // namespace corvane
