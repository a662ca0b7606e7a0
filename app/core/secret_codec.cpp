/*
 * Converts secrets to tagged strings and back. seal protects the UTF-8 bytes with a protector
 * created on first use for dataDir_, then returns the tag, the protector's method name, a colon
 * and base64. open reads the method from that text, reuses or creates a matching protector kept in
 * openers_, and decodes the rest. Untagged text is returned unchanged.
 */
#include "app/core/secret_codec.h"

#include <QByteArray>
#include <QDir>
#include <QStringList>

#include "platform/secrets/secret_protector.h"

namespace corvane {
namespace {

const QString kTag = QStringLiteral("corvane-secret:v1:");

}  // namespace

// The folder names the keyring key, so one folder must always give one name.
SecretCodec::SecretCodec(QString dataDir) : dataDir_(QDir(dataDir).absolutePath()) {}
SecretCodec::~SecretCodec() = default;

bool SecretCodec::isSealed(const QString& stored) {
    return stored.startsWith(kTag);
}

QString SecretCodec::seal(const QString& plain) {
    // An empty secret stays empty, and no protector is created for it.
    if (plain.isEmpty()) {
        return {};
    }
    if (!sealer_) {
        sealer_ = makeSecretProtector(dataDir_.toStdString());
    }
    const QByteArray bytes = plain.toUtf8();
    const auto sealed = sealer_->protect(std::string_view(bytes.constData(), bytes.size()));
    if (!sealed) {
        return {};
    }
    const QByteArray encoded =
        QByteArray(sealed->data(), static_cast<qsizetype>(sealed->size())).toBase64();
    return kTag + QString::fromStdString(sealer_->method()) + ":" + QString::fromLatin1(encoded);
}

std::optional<QString> SecretCodec::open(const QString& stored) {
    if (!isSealed(stored)) {
        return stored;
    }
    const QString rest = stored.mid(kTag.size());
    const qsizetype colon = rest.indexOf(':');
    // -1 means no colon after the tag and 0 means an empty method name; neither can be opened.
    if (colon <= 0) {
        return std::nullopt;
    }
    const QString method = rest.left(colon);
    // operator[] inserts an empty entry for a new method. The entry is filled here or erased
    // below, so openers_ keeps no null protectors.
    auto& opener = openers_[method];
    if (!opener) {
        opener = makeSecretProtectorFor(method.toStdString(), dataDir_.toStdString());
    }
    if (!opener) {
        openers_.erase(method);
        return std::nullopt;
    }
    const auto decoded = QByteArray::fromBase64Encoding(rest.mid(colon + 1).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    const auto plain =
        opener->unprotect(std::string_view(decoded.decoded.constData(), decoded.decoded.size()));
    if (!plain) {
        // Maybe the keyring was locked or away: ask it again next time.
        openers_.erase(method);
        return std::nullopt;
    }
    return QString::fromUtf8(plain->data(), static_cast<qsizetype>(plain->size()));
}

}  // namespace corvane
