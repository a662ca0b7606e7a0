#include "server/rendezvous/device_registry.h"

#include <chrono>

#include "server/core/crypto.h"

namespace corvane::rendezvous {

namespace {

// Nine digits without a leading zero, so no client mistakes one for a number
// with fewer digits.
std::string newId() { return std::to_string(100000000u + randomUniform(900000000u)); }

int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::optional<DeviceIdentity> DeviceRegistry::recognise(const std::optional<std::string>& claimedId,
                                                        const std::optional<std::string>& key) {
    if (claimedId && key) {
        const auto stored = storage_.deviceKeyHash(*claimedId);
        if (stored && constantTimeEqual(*stored, sha256Hex(*key))) {
            return DeviceIdentity{*claimedId, std::nullopt};
        }
    }
    return std::nullopt;
}

DeviceIdentity DeviceRegistry::issue() {
    // 900 million IDs: a collision is rare until hundreds of millions are
    // issued, and then a few more tries find a free one.
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::string id = newId();
        std::string key = base64Encode(randomBytes(32));
        if (storage_.insertDevice(id, sha256Hex(key), unixNow())) {
            return DeviceIdentity{std::move(id), std::move(key)};
        }
    }
    throw StorageError("no free client ID found");
}

}  // namespace corvane::rendezvous
