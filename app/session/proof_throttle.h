// Limits password guessing. Per peer ID: after 5 wrong proofs within 10
// minutes the peer is locked out for a cool-down that doubles with each
// lock-out (1, 2, 4 ... minutes, at most 1 hour); a correct proof or the host
// user's consent forgets the peer. Host-wide: the rendezvous server hands a
// fresh ID to every connection, so a guesser can spread its tries over many
// IDs; 20 wrong proofs within 10 minutes from any peers pause all password
// admission with the same back-off. At most kMaxPeers peers are remembered;
// when full, the one wrong longest ago is forgotten first, a locked-out one
// last. Time comes from the caller
// (milliseconds of a monotonic clock) so that the rules can be tested. UI
// thread only.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <cstdint>

namespace corvane {

class ProofThrottle {
public:
    static constexpr int kMaxWrong = 5;
    static constexpr int kMaxWrongHostWide = 20;
    static constexpr int64_t kWindowMs = 10 * 60'000;
    static constexpr int64_t kFirstCooldownMs = 60'000;
    static constexpr int64_t kMaxCooldownMs = 60 * 60'000;
    static constexpr int kMaxPeers = 1024;

    // The cool-downs a wrong proof started: the peer's and that of all
    // password admission; 0 for none.
    struct Lockout {
        int64_t peerMs = 0;
        int64_t hostWideMs = 0;
    };

    // Milliseconds left of the peer's lock-out; 0 when it may try.
    int64_t lockedFor(const QString& peer, int64_t nowMs) const;
    // Milliseconds left of the host-wide pause of password admission.
    int64_t hostWideLockedFor(int64_t nowMs) const;
    // Counts a wrong proof for the peer and for the host.
    Lockout recordWrong(const QString& peer, int64_t nowMs);
    void reset(const QString& peer);

private:
    struct Budget {
        QList<int64_t> wrongAt;  // within the window, oldest first
        int lockouts = 0;
        int64_t lockedUntil = 0;
        int64_t lastWrongMs = 0;

        // Counts one wrong proof; the cool-down it started, or 0.
        int64_t recordWrong(int64_t nowMs, int maxWrong);
        int64_t lockedFor(int64_t nowMs) const;
        bool forgettable(int64_t nowMs) const;
    };

    void _makeRoom(int64_t nowMs);

    QHash<QString, Budget> peers_;
    Budget hostWide_;
};

}  // namespace corvane
