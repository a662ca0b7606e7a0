/*
 * Checks how ProofThrottle counts wrong proofs per peer and across the host, how its cooldowns
 * double up to a cap, and that a full peer table keeps the locked peers; it also checks
 * admission's nonce, proof and comparison helpers. Every throttle call takes the current time in
 * milliseconds from the test, so time only moves when a test adds to now.
 */
#include <gtest/gtest.h>

#include "app/session/admission_proof.h"
#include "app/session/proof_throttle.h"

namespace corvane {
namespace {

// One minute in milliseconds, the unit every cooldown here is checked in.
constexpr int64_t kMin = 60'000;

TEST(ProofThrottle, FiveWrongWithinTenMinutesLockWithDoublingCappedCooldown) {
    ProofThrottle throttle;
    const QString peer = QStringLiteral("123456789");
    int64_t now = 0;
    // Cooldown in minutes for each lockout in turn: it doubles from 1 to 32, then stays at 60.
    const int64_t expected[] = {1, 2, 4, 8, 16, 32, 60, 60};
    for (int64_t minutes : expected) {
        // kMaxWrong - 1 guesses a second apart stay under the limit, and the next guess locks the
        // peer.
        for (int i = 0; i < ProofThrottle::kMaxWrong - 1; ++i) {
            EXPECT_EQ(throttle.recordWrong(peer, now).peerMs, 0);
            EXPECT_EQ(throttle.lockedFor(peer, now), 0);
            now += 1000;
        }
        EXPECT_EQ(throttle.recordWrong(peer, now).peerMs, minutes * kMin);
        EXPECT_EQ(throttle.lockedFor(peer, now), minutes * kMin);
        EXPECT_EQ(throttle.lockedFor(QStringLiteral("other"), now), 0);
        // Jumps to the exact end of the cooldown; lockedFor must already report 0 at that
        // millisecond.
        now += minutes * kMin;
        EXPECT_EQ(throttle.lockedFor(peer, now), 0);
    }
    // reset clears the back-off as well as the count, so the next lockout is one minute again.
    throttle.reset(peer);
    for (int i = 0; i < ProofThrottle::kMaxWrong - 1; ++i) {
        throttle.recordWrong(peer, now);
    }
    EXPECT_EQ(throttle.recordWrong(peer, now).peerMs, 1 * kMin) << "reset starts again at one minute";
}

TEST(ProofThrottle, WrongProofsOutsideTheWindowDoNotCount) {
    ProofThrottle throttle;
    const QString peer = QStringLiteral("p");
    for (int i = 0; i < 10; ++i) {
        // Guesses come 3 minutes apart (0, 3, 6, 9, ...), so no ten-minute window ever holds
        // enough to lock the peer.
        EXPECT_EQ(throttle.recordWrong(peer, i * 3 * kMin).peerMs, 0) << i;  // 4 per 10 minutes at most
    }
}

TEST(ProofThrottle, TwentyWrongFromAnyPeersPauseEveryoneWithTheSameBackOff) {
    ProofThrottle throttle;
    int64_t now = 0;
    for (const int64_t minutes : {1, 2}) {
        // Each guess uses a new peer ID (the current time as text), so only the host-wide count
        // can trip.
        for (int i = 0; i < ProofThrottle::kMaxWrongHostWide - 1; ++i) {
            EXPECT_EQ(throttle.recordWrong(QString::number(now), now).hostWideMs, 0);
            now += 1000;
        }
        const ProofThrottle::Lockout lockout = throttle.recordWrong(QStringLiteral("last"), now);
        // The last peer has made a single wrong guess, far below its own limit.
        EXPECT_EQ(lockout.peerMs, 0);
        EXPECT_EQ(lockout.hostWideMs, minutes * kMin);
        EXPECT_EQ(throttle.hostWideLockedFor(now), minutes * kMin);
        EXPECT_EQ(throttle.lockedFor(QStringLiteral("someone else"), now), 0) << "the per-peer rule stays apart";
        // After the first host-wide pause ends, the next full run of guesses must give two
        // minutes.
        now += minutes * kMin;
        EXPECT_EQ(throttle.hostWideLockedFor(now), 0);
        throttle.reset(QStringLiteral("last"));  // a correct proof forgets the peer, not the host's count
    }
}

TEST(ProofThrottle, RemembersAtMostSoManyPeersAndKeepsTheLockedOnes) {
    ProofThrottle throttle;
    const QString locked = QStringLiteral("locked");
    // kMaxWrong guesses at the same instant lock this peer before the table fills.
    for (int i = 0; i < ProofThrottle::kMaxWrong; ++i) {
        throttle.recordWrong(locked, 0);
    }
    ASSERT_GT(throttle.lockedFor(locked, 0), 0);
    // Far more single guesses than the table holds, each from a new ID.
    int64_t now = 1;
    // 3 × kMaxPeers new IDs, each with one guess 1 ms apart, overflow the table and force it to
    // forget peers.
    for (int i = 0; i < 3 * ProofThrottle::kMaxPeers; ++i, ++now) {
        throttle.recordWrong(QString::number(i), now);
    }
    EXPECT_GT(throttle.lockedFor(locked, now), 0) << "a locked-out peer is not the one forgotten";
}

TEST(AdmissionProof, NonceAndProofForms) {
    const QString a = admission::newNonce();
    // 32 characters that must all be lowercase hex, and two calls must not return the same nonce.
    EXPECT_EQ(a.size(), 32);
    EXPECT_NE(a, admission::newNonce());
    for (QChar c : a) {
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << a.toStdString();
    }
    // printf 'abc:пароль ' | sha256sum: UTF-8, nothing trimmed.
    EXPECT_EQ(admission::authAnswer(QStringLiteral("abc"), QStringLiteral("пароль ")),
              QStringLiteral("044af44dd7112bba6fd47a7774db2465fa7ce8a56ed68b799d4a27cb52168978"));
}

TEST(AdmissionProof, ConstantTimeComparison) {
    const QString p = admission::authAnswer(QStringLiteral("n"), QStringLiteral("pw"));
    EXPECT_TRUE(admission::proofsEqual(p, p));
    QString changed = p;
    // Flips the last of the 64 hex characters, so the proofs differ in one position only.
    changed[63] = changed[63] == 'a' ? 'b' : 'a';
    EXPECT_FALSE(admission::proofsEqual(changed, p));
    // A prefix and an empty string must also compare unequal, so a length mismatch never counts as
    // a match.
    EXPECT_FALSE(admission::proofsEqual(p.left(63), p));
    EXPECT_FALSE(admission::proofsEqual(QString(), p));
}

}  // namespace
}  // namespace corvane
