// This installation's client ID ("client_id.txt"), as the rendezvous server
// assigned it.
#pragma once

#include <QString>
#include <optional>

namespace corvane {

class IdStore {
public:
    // Keeps the file in dataDir (the data folder unless a test says otherwise).
    explicit IdStore(QString dataDir);
    IdStore();

    std::optional<QString> load() const;
    void save(const QString& id) const;
    // Also removes the ID's device key ("client_key.txt").
    void clear() const;

private:
    QString path_;
    QString keyPath_;
};

}  // namespace corvane
