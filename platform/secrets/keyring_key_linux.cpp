// The preferred key: kept by the user's Secret Service (GNOME Keyring, KWallet),
// one per data folder, so the secrets in settings.json are useless without
// the user's unlocked keyring.
#include <libsecret/secret.h>
#include <sodium.h>

#include <cstdlib>
#include <cstring>

#include "platform/secrets/secret_key.h"

namespace corvane {
namespace {

// The schema is built once, on the first call, and the same pointer is returned on every later
// call. Its single string attribute, "data-dir", gives each data folder its own stored item.
const SecretSchema* keySchema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.corvane.SecretKey";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"data-dir", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// Without a session bus GDBus would try to autolaunch one; a missing bus
// simply means "no Secret Service".
bool sessionBusKnown() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return address != nullptr && address[0] != '\0';
}

// Only standard base64, the variant store() writes, is accepted. Text that fails to decode, or
// decodes to fewer than 32 bytes, gives nullopt.
std::optional<SecretKey> decodeKey(const char* text) {
    SecretKey key;
    std::size_t len = 0;
    if (sodium_base642bin(key.bytes.data(), key.bytes.size(), text, std::strlen(text), nullptr,
                          &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        len != key.bytes.size()) {
        return std::nullopt;
    }
    return key;
}

// serviceAnswered tells apart a lookup that found no item from one that failed. Only the first
// lets loadKeyringKey create a key. A stored item that does not decode also returns nullopt with
// serviceAnswered true, so it is handled like a missing item.
std::optional<SecretKey> lookup(const std::string& dataDir, bool* serviceAnswered) {
    GError* error = nullptr;
    gchar* stored = secret_password_lookup_sync(keySchema(), nullptr, &error, "data-dir",
                                                dataDir.c_str(), nullptr);
    *serviceAnswered = error == nullptr;
    if (error != nullptr) {
        g_error_free(error);
        return std::nullopt;
    }
    if (stored == nullptr) {
        return std::nullopt;
    }
    auto key = decodeKey(stored);
    secret_password_free(stored);
    return key;
}

bool store(const std::string& dataDir, const SecretKey& key) {
    // The base64 text of 32 bytes, with its terminating NUL, fits this buffer. The text is wiped
    // after the store call whether or not storing succeeded.
    char text[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(text, sizeof text, key.bytes.data(), key.bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    GError* error = nullptr;
    const gboolean ok =
        secret_password_store_sync(keySchema(), SECRET_COLLECTION_DEFAULT, "Corvane secrets key",
                                   text, nullptr, &error, "data-dir", dataDir.c_str(), nullptr);
    sodium_memzero(text, sizeof text);
    if (error != nullptr) {
        g_error_free(error);
        return false;
    }
    return ok != FALSE;
}

}  // namespace

// A new random key is made only when the service answered without a key and the caller allows
// creation. If storing it fails, nullopt is returned instead of the key, so nothing gets sealed
// with a key the keyring does not hold.
std::optional<SecretKey> loadKeyringKey(const std::string& dataDir, bool createIfMissing) {
    if (sodium_init() < 0 || !sessionBusKnown()) {
        return std::nullopt;
    }
    bool answered = false;
    if (auto key = lookup(dataDir, &answered)) {
        return key;
    }
    if (!answered || !createIfMissing) {
        return std::nullopt;
    }
    SecretKey key;
    randombytes_buf(key.bytes.data(), key.bytes.size());
    if (!store(dataDir, key)) {
        return std::nullopt;
    }
    return key;
}

}  // namespace corvane
