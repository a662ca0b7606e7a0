// A 32-byte symmetric key for libsodium's secretbox and the two places a Linux
// installation keeps it: the user's Secret Service (keyring) or a 0600 file in
// the data folder.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace corvane {

struct SecretKey {
    std::array<unsigned char, 32> bytes{};
    ~SecretKey();
};

// Seals with a fresh random nonce: nonce || ciphertext+tag.
std::string sealWithKey(const SecretKey& key, std::string_view plain);
std::optional<std::string> openWithKey(const SecretKey& key, std::string_view sealed);

// The key kept in "secret.key" in dataDir, created on first use with mode 0600.
// nullopt when the file cannot be created or read, or is not ours.
std::optional<SecretKey> loadOrCreateKeyFile(const std::string& dataDir);

// The key kept in the Secret Service for this data folder, created on first
// use. nullopt when no Secret Service answers on the session bus.
// With createIfMissing false a missing key is nullopt as well.
std::optional<SecretKey> loadKeyringKey(const std::string& dataDir, bool createIfMissing);

}  // namespace corvane
