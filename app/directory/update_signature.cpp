/*
 * Checks an update archive against the publisher's detached Ed25519 signature with libsodium,
 * refusing a key or signature of the wrong size before verifying.
 */
#include "app/directory/update_signature.h"

#include <sodium.h>

namespace corvane {

bool verifyArchiveSignature(const QByteArray& archive, const QString& signatureBase64,
                            const QByteArray& publicKey) {
    if (sodium_init() < 0 || publicKey.size() != crypto_sign_PUBLICKEYBYTES) {
        return false;
    }
    // Malformed base64 yields no result rather than a partial decode, so the size check below only
    // sees fully decoded signatures.
    const auto signature = QByteArray::fromBase64Encoding(signatureBase64.toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
    if (!signature || signature.decoded.size() != crypto_sign_BYTES) {
        return false;
    }
    return crypto_sign_verify_detached(
               reinterpret_cast<const unsigned char*>(signature.decoded.constData()),
               reinterpret_cast<const unsigned char*>(archive.constData()),
               static_cast<unsigned long long>(archive.size()),
               reinterpret_cast<const unsigned char*>(publicKey.constData())) == 0;
}

}  // namespace corvane
