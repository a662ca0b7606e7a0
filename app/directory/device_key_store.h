// The device key of this installation ("client_key.txt", sealed), issued by
// the rendezvous server with the client ID: a "register" that names an ID is
// honoured only with its key, so nobody can take over another installation's
// ID by naming it. IdStore.clear() removes it together with the ID.
#pragma once

#include <QString>
#include <optional>

#include "app/directory/protected_text_file.h"

namespace corvane {

class DeviceKeyStore {
public:
    // Keeps the file in dataDir (the data folder unless a test says otherwise).
    explicit DeviceKeyStore(const QString& dataDir);
    DeviceKeyStore();

    std::optional<QString> load() const;
    void save(const QString& key);
    void clear() const;

    static constexpr const char* kFileName = "client_key.txt";

private:
    ProtectedTextFile file_;
};

}  // namespace corvane
