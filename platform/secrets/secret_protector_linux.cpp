// Linux: libsodium secretbox with a per-installation key, kept in the Secret
// Service when one answers, otherwise in a 0600 key file in the data folder.
#include <utility>

#include "platform/secrets/secret_key.h"
#include "platform/secrets/secret_protector.h"

namespace corvane {
namespace {

constexpr const char* kKeyring = "keyring";
constexpr const char* kKeyFile = "keyfile";

// Pairs a method name with the key loaded for it. A missing key is kept as nullopt, so a protector
// still exists and each protect or unprotect call reports failure.
class SecretBoxProtector final : public SecretProtector {
public:
    SecretBoxProtector(std::string method, std::optional<SecretKey> key)
        : method_(std::move(method)), key_(std::move(key)) {}

    std::string method() const override { return method_; }

    std::optional<std::string> protect(std::string_view plain) override {
        if (!key_) {
            return std::nullopt;
        }
        return sealWithKey(*key_, plain);
    }

    std::optional<std::string> unprotect(std::string_view sealed) override {
        if (!key_) {
            return std::nullopt;
        }
        return openWithKey(*key_, sealed);
    }

private:
    std::string method_;
    std::optional<SecretKey> key_;
};

}  // namespace

// Prefers the keyring and creates its key if absent. When no Secret Service answers or storing
// fails, the key file in dataDir is loaded or created. If that fails too, the result is still a
// protector whose calls return nullopt.
std::unique_ptr<SecretProtector> makeSecretProtector(const std::string& dataDir) {
    if (auto key = loadKeyringKey(dataDir, true)) {
        return std::make_unique<SecretBoxProtector>(kKeyring, std::move(key));
    }
    return std::make_unique<SecretBoxProtector>(kKeyFile, loadOrCreateKeyFile(dataDir));
}

// A keyring key is never created here, since a fresh key could not open what an earlier one
// sealed. The key file is still created when missing. Any other method name gives null.
std::unique_ptr<SecretProtector> makeSecretProtectorFor(std::string_view method,
                                                        const std::string& dataDir) {
    if (method == kKeyring) {
        return std::make_unique<SecretBoxProtector>(kKeyring, loadKeyringKey(dataDir, false));
    }
    if (method == kKeyFile) {
        return std::make_unique<SecretBoxProtector>(kKeyFile, loadOrCreateKeyFile(dataDir));
    }
    return nullptr;
}

}  // namespace corvane
