#pragma once

#include <optional>
#include <string>

#include "server/storage/storage.h"

namespace corvane::rendezvous {

struct DeviceIdentity {
    std::string id;
    std::optional<std::string> issuedKey;  // set when a new ID was issued
};

// Client IDs are logins: an ID is honoured only with the device key issued
// with it. Blocking (storage calls).
class DeviceRegistry {
public:
    explicit DeviceRegistry(Storage& storage) : storage_(storage) {}

    // The claimed ID when `key` matches it.
    std::optional<DeviceIdentity> recognise(const std::optional<std::string>& claimedId,
                                            const std::optional<std::string>& key);
    // A new ID and its key.
    DeviceIdentity issue();

private:
    Storage& storage_;
};

}  // namespace corvane::rendezvous
