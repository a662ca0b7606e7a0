#include <gtest/gtest.h>

#include "app/session/admission_proof.h"
#include "app/session/proof_throttle.h"

namespace corvane {
namespace {

constexpr int64_t kMin = 60'000;

TEST(ProofThrottle, FiveWrongWithinTenMinutesLockWithDoublingCappedCooldown) {
    ProofThrottle throttle;
    const QString peer = QStringLiteral("123456789");
    int64_t now = 0;
    const int64_t expected[] = {1, 2, 4, 8, 16, 32, 60, 60};
    for (int64_t minutes : expected) {
        for (int i = 0; i < ProofThrottle::kMaxWrong - 1; ++i) {
            EXPECT_EQ(throttle.recordWrong(peer, now), 0);
            EXPECT_EQ(throttle.lockedFor(peer, now), 0);
            now += 1000;
        }
        EXPECT_EQ(throttle.recordWrong(peer, now), minutes * kMin);
        EXPECT_EQ(throttle.lockedFor(peer, now), minutes * kMin);
        EXPECT_EQ(throttle.lockedFor(QStringLiteral("other"), now), 0);
        now += minutes * kMin;
        EXPECT_EQ(throttle.lockedFor(peer, now), 0);
    }
    throttle.reset(peer);
    for (int i = 0; i < ProofThrottle::kMaxWrong - 1; ++i) {
        throttle.recordWrong(peer, now);
    }
    EXPECT_EQ(throttle.recordWrong(peer, now), 1 * kMin) << "reset starts again at one minute";
}

TEST(ProofThrottle, WrongProofsOutsideTheWindowDoNotCount) {
    ProofThrottle throttle;
    const QString peer = QStringLiteral("p");
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(throttle.recordWrong(peer, i * 3 * kMin), 0) << i;  // 4 per 10 minutes at most
    }
}

TEST(AdmissionProof, NonceAndProofForms) {
    const QString a = admission::newNonce();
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
    changed[63] = changed[63] == 'a' ? 'b' : 'a';
    EXPECT_FALSE(admission::proofsEqual(changed, p));
    EXPECT_FALSE(admission::proofsEqual(p.left(63), p));
    EXPECT_FALSE(admission::proofsEqual(QString(), p));
}

}  // namespace
}  // namespace corvane
