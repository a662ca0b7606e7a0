/*
 * Turns version strings into three numbers and compares them, and reads the "version" field of a
 * release JSON file. Nothing here fails: bad input becomes zeros or none.
 */
#include "app/directory/release_version.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace corvane {

std::array<int, 3> versionParts(const QString& version) {
    std::array<int, 3> parts{0, 0, 0};
    const QStringList pieces = version.split('.');
    // Only the first three dot pieces count: "1.2.x.9" gives {1, 2, 0}, and "2" gives {2, 0, 0}.
    for (qsizetype i = 0; i < pieces.size() && i < 3; ++i) {
        bool ok = false;
        const int value = pieces.at(i).toInt(&ok);
        parts[static_cast<size_t>(i)] = ok ? value : 0;
    }
    return parts;
}

bool isNewerVersion(const QString& published, const QString& current) {
    // std::array compares part by part, so "1.0.10" against "1.0.9" compares 10 with 9 and is
    // newer; equal versions are not newer.
    return versionParts(published) > versionParts(current);
}

std::optional<QString> releaseFileVersion(const QByteArray& file) {
    // Invalid JSON or a non-object gives an empty object here, whose "version" is undefined and so
    // yields none.
    const QJsonValue version =
        QJsonDocument::fromJson(file).object().value(QLatin1String("version"));
    return version.isString() ? std::optional<QString>(version.toString()) : std::nullopt;
}

}  // namespace corvane
