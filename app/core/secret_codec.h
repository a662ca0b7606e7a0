// How secrets look inside settings.json: "corvane-secret:v1:<method>:<base64>",
// sealed by the OS's per-user protection (platform/secrets). A string
// without the tag is a plain secret from an older or hand-edited file: it is
// taken as it is and sealed at the next save.
#pragma once

#include <QString>
#include <map>
#include <memory>
#include <optional>

namespace corvane {

class SecretProtector;

class SecretCodec {
public:
    explicit SecretCodec(QString dataDir);
    ~SecretCodec();

    // The stored form of a secret. The empty string stays empty (it is no
    // secret); when the OS cannot protect, the secret is not stored at all
    // (empty) rather than stored in the clear.
    QString seal(const QString& plain);
    // The secret behind a stored form; none when a tagged value cannot be
    // opened (another user, another machine, keyring gone).
    std::optional<QString> open(const QString& stored);

    static bool isSealed(const QString& stored);

private:
    QString dataDir_;
    std::unique_ptr<SecretProtector> sealer_;  // created on first seal
    // One opener per method: a keyring key is fetched once, not per secret.
    std::map<QString, std::unique_ptr<SecretProtector>> openers_;
};

}  // namespace corvane
