// Per-user protection of small secrets at rest (stored passwords, tokens).
// Each method seals bytes so that only this user on this machine can open them
// again; the caller stores method() next to the sealed bytes so that a later
// run picks the same method to open them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

class SecretProtector {
public:
    virtual ~SecretProtector() = default;

    // Short stable name of the method: "dpapi", "keyring" or "keyfile".
    virtual std::string method() const = 0;
    // Sealed bytes, or nullopt when the OS facility failed.
    virtual std::optional<std::string> protect(std::string_view plain) = 0;
    // The plain bytes, or nullopt when the bytes are damaged, belong to
    // another user or installation, or the facility is unavailable.
    virtual std::optional<std::string> unprotect(std::string_view sealed) = 0;
};

// The protector for new secrets. dataDir is the installation's data folder:
// it tells two installations of one user apart and holds the key file where
// a key file is the method. Never null.
std::unique_ptr<SecretProtector> makeSecretProtector(const std::string& dataDir);

// The protector that opens secrets sealed with `method`, or null when this
// OS does not know that method.
std::unique_ptr<SecretProtector> makeSecretProtectorFor(std::string_view method,
                                                        const std::string& dataDir);

}  // namespace corvane
