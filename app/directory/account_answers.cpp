/*
 * Reads fields out of the account server's JSON answers, treating any member of the wrong type as
 * absent.
 */
#include "app/directory/account_answers.h"

#include <QJsonArray>
#include <cmath>

#include "app/directory/http_call.h"

namespace corvane {

std::optional<QString> stringMember(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

QString refusalCode(const HttpResult& result) {
    const auto body = result.jsonObject();
    if (!body) {
        return QStringLiteral("network");
    }
    return stringMember(*body, "error").value_or(QStringLiteral("error"));
}

QList<SavedHost> readBookHosts(const QJsonObject& body) {
    QList<SavedHost> hosts;
    // A missing or non-array "hosts" reads as an empty array. Elements that are not objects become
    // empty objects and are skipped for lacking a device ID.
    for (const QJsonValue& element : body.value(QLatin1String("hosts")).toArray()) {
        const QJsonObject entry = element.toObject();
        const QJsonValue deviceId = entry.value(QLatin1String("deviceId"));
        if (!deviceId.isString()) {
            continue;
        }
        SavedHost host{deviceId.toString(), entry.value(QLatin1String("name")).toString(), {}};
        // A numeric id is truncated toward zero, so 12.9 becomes 12; a missing or non-numeric id
        // leaves serverId unset, and _removeFromBook then removes the entry only locally.
        if (const QJsonValue number = entry.value(QLatin1String("id")); number.isDouble()) {
            host.serverId = static_cast<qint64>(std::trunc(number.toDouble()));
        }
        hosts.append(host);
    }
    return hosts;
}

}  // namespace corvane
