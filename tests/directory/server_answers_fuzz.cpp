// Whatever the account server answers (sign-in, registration, address book,
// update check, the ICE list for "/api/turn") and whatever release file a
// signed archive holds reads as a result or as absent, never crashes, and
// what is read stays within its limits.
#include <QByteArray>
#include <QJsonObject>
#include <cstddef>
#include <cstdint>

#include "app/directory/account_answers.h"
#include "app/directory/http_call.h"
#include "app/directory/release_version.h"
#include "app/session/ice_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvane;
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const int status : {200, 401}) {
        const HttpResult result{status, body, {}};
        if (refusalCode(result).isEmpty()) {
            __builtin_trap();
        }
        if (const std::optional<QJsonObject> answer = result.jsonObject()) {
            static_cast<void>(stringMember(*answer, "token"));
            for (const SavedHost& host : readBookHosts(*answer)) {
                static_cast<void>(host.serverId);
            }
        }
        QString parseError;
        if (const auto ice = IceConfig::readAnswer(status, body, &parseError)) {
            if (ice->lifetime.count() < 0 || ice->lifetime > IceConfig::kCacheLifetime ||
                ice->relays < 0 || ice->relays > ice->servers.size()) {
                __builtin_trap();
            }
            static_cast<void>(
                iceServersFromJson(QJsonObject{{QStringLiteral("iceServers"), ice->servers}}));
        }
    }
    static_cast<void>(releaseFileVersion(body));
    // Versions compare as an order: never both newer than each other.
    const QString version = QString::fromUtf8(body);
    const QString other = QStringLiteral("1.0.58");
    if (isNewerVersion(version, other) && isNewerVersion(other, version)) {
        __builtin_trap();
    }
    return 0;
}
