/*
 * Keeps the rendezvous device key in a sealed one-secret file through ProtectedTextFile, which
 * does the sealing and reading.
 */
#include "app/directory/device_key_store.h"

#include "app/core/data_paths.h"

namespace corvane {

DeviceKeyStore::DeviceKeyStore(const QString& dataDir) : file_(dataDir, kFileName) {}
DeviceKeyStore::DeviceKeyStore() : DeviceKeyStore(paths::dataDir()) {}

std::optional<QString> DeviceKeyStore::load() const {
    const auto content = file_.load();
    // The sealed flag is dropped, so a key read from a plain file stays plain until save is
    // called.
    return content ? std::optional<QString>(content->value) : std::nullopt;
}

void DeviceKeyStore::save(const QString& key) { file_.save(key); }

void DeviceKeyStore::clear() const { file_.clear(); }

}  // namespace corvane
