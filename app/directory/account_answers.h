// What the account server's answers say, read from their JSON bodies. The
// bodies come from the network: anything unexpected reads as absent.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

#include "app/directory/saved_host.h"

namespace corvane {

struct HttpResult;

// A member that is a string; none for any other type or when absent.
std::optional<QString> stringMember(const QJsonObject& object, const char* key);
// The error code of a refused login or registration: the answer's "error",
// "error" when it names none, "network" when the body is no JSON object.
QString refusalCode(const HttpResult& result);
// The address book's entries ("hosts"); entries without a device ID are skipped.
QList<SavedHost> readBookHosts(const QJsonObject& body);

}  // namespace corvane
