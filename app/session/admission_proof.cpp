/*
 * Builds the password challenge from Qt's system random source and SHA-256, and compares proofs
 * over their UTF-8 bytes.
 */
#include "app/session/admission_proof.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <array>

namespace corvane::admission {

QString newNonce() {
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    // The four 32-bit words are read as their 16 raw bytes in memory order, and hex turns those
    // into 32 digits.
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()), 16);
    return QString::fromLatin1(bytes.toHex());
}

QString authAnswer(const QString& nonce, const QString& password) {
    const QByteArray input = (nonce + QLatin1Char(':') + password).toUtf8();
    return QString::fromLatin1(
        QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex());
}

bool proofsEqual(const QString& received, const QString& expected) {
    const QByteArray a = received.toUtf8();
    const QByteArray b = expected.toUtf8();
    if (a.size() != b.size()) {
        return false;
    }
    // Each byte's XOR is OR-ed in, so the loop runs to the end even after a mismatch.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

}  // namespace corvane::admission
