// The password challenge of admission: fresh nonces, the proof a controller
// answers with, and the host's comparison of a received proof, which takes
// the same time wherever the first differing character is.
#pragma once

#include <QString>

namespace corvane::admission {

// 16 bytes from the system's secure source as 32 lowercase hex digits.
QString newNonce();
// Lowercase hex SHA-256 of the UTF-8 bytes of nonce + ":" + password.
QString authAnswer(const QString& nonce, const QString& password);
// Equal texts; the time depends only on the lengths.
bool proofsEqual(const QString& received, const QString& expected);

}  // namespace corvane::admission
