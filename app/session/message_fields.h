// The reading rules shared by every JSON message between the peers: integer
// fields take any number and truncate it (0 when absent or null), booleans
// are true only for the JSON literal true.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace corvane {

// The field as an integer; none when it holds something that is not a number
// (the message is then dropped by its reader). Values beyond the 64-bit range
// saturate instead of wrapping.
std::optional<qint64> readInt(const QJsonObject& message, const QString& key);
bool readBool(const QJsonObject& message, const QString& key);
// The field as text; none when absent, null or not a string.
std::optional<QString> readText(const QJsonObject& message, const QString& key);

}  // namespace corvane
