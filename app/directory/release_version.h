// Release versions as the update check and the signed archive give them
// ("1.0.59"). Both come from outside: anything unreadable counts as 0.
#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <optional>

namespace corvane {

// Major, minor and patch; missing or non-numeric parts are 0.
std::array<int, 3> versionParts(const QString& version);
// True when `published` is a later version than `current`.
bool isNewerVersion(const QString& published, const QString& current);
// The "version" of the release file inside a signed archive; none when the
// file is no JSON object with a string there.
std::optional<QString> releaseFileVersion(const QByteArray& file);

}  // namespace corvane
