// Windows: DPAPI bound to the current user's logon credentials.
// clang-format off
#include <windows.h>
#include <dpapi.h>  // needs windows.h first
// clang-format on

#include "platform/secrets/secret_protector.h"

namespace corvane {
namespace {

// Owns a buffer that DPAPI allocated with LocalAlloc.
class LocalBlob {
public:
    LocalBlob() = default;
    // The output buffer is zeroed before LocalFree because after unprotect it holds the plain
    // secret. It is released on every return path, and nothing is freed while pbData is still
    // null.
    ~LocalBlob() {
        if (blob.pbData != nullptr) {
            SecureZeroMemory(blob.pbData, blob.cbData);
            LocalFree(blob.pbData);
        }
    }
    LocalBlob(const LocalBlob&) = delete;
    LocalBlob& operator=(const LocalBlob&) = delete;

    DATA_BLOB blob{0, nullptr};
};

// DATA_BLOB declares pbData non-const, so the view's pointer is cast to fit it. The size is
// narrowed to DWORD.
DATA_BLOB inputBlob(std::string_view bytes) {
    DATA_BLOB in;
    in.cbData = static_cast<DWORD>(bytes.size());
    in.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
    return in;
}

class DpapiProtector final : public SecretProtector {
public:
    std::string method() const override { return "dpapi"; }

    // Uses the current user's credentials and a fixed description. CRYPTPROTECT_UI_FORBIDDEN makes
    // a call that would need a prompt fail instead, which shows up as nullopt. The result is
    // copied into a string before LocalBlob frees the buffer.
    std::optional<std::string> protect(std::string_view plain) override {
        DATA_BLOB in = inputBlob(plain);
        LocalBlob out;
        if (!CryptProtectData(&in, L"Corvane", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                              &out.blob)) {
            return std::nullopt;
        }
        return std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
    }

    // Blobs that are damaged or were sealed by another user fail here and give nullopt.
    std::optional<std::string> unprotect(std::string_view sealed) override {
        DATA_BLOB in = inputBlob(sealed);
        LocalBlob out;
        if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                                &out.blob)) {
            return std::nullopt;
        }
        return std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
    }
};

}  // namespace

// dataDir is ignored on Windows, so every installation of one user seals with the same user-bound
// method.
std::unique_ptr<SecretProtector> makeSecretProtector(const std::string&) {
    return std::make_unique<DpapiProtector>();
}

// Only "dpapi" is known here. A "keyring" or "keyfile" method recorded on Linux gives null.
std::unique_ptr<SecretProtector> makeSecretProtectorFor(std::string_view method,
                                                        const std::string&) {
    if (method == "dpapi") {
        return std::make_unique<DpapiProtector>();
    }
    return nullptr;
}

}  // namespace corvane
