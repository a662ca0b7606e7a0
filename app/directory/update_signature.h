// The publisher's signature of an update archive: a detached Ed25519
// signature over the archive's bytes, base64 in the version record's "sig".
#pragma once

#include <QByteArray>
#include <QString>

namespace corvane {

// True only for a well-formed signature that the key verifies.
bool verifyArchiveSignature(const QByteArray& archive, const QString& signatureBase64,
                            const QByteArray& publicKey);

}  // namespace corvane
