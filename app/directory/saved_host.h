// One address-book entry.
#pragma once

#include <QString>
#include <optional>

namespace corvane {

struct SavedHost {
    QString id;    // the other installation's client ID
    QString name;  // "" when the user gave none
    // The account server's number for the entry; only on entries that came
    // from the server, and the only thing used to delete them there.
    std::optional<qint64> serverId;

    bool operator==(const SavedHost&) const = default;
};

}  // namespace corvane
