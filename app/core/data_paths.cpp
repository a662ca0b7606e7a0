#include "app/core/data_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace corvane::paths {
namespace {

QString fromEnv(const char* name) {
    return QDir::cleanPath(qEnvironmentVariable(name));
}

}  // namespace

QString dataDir() {
    if (qEnvironmentVariableIsEmpty("CORVANE_DATA_DIR")) {
        // The generic location plus our own name does not depend on how the
        // running binary (or a test) names its QCoreApplication.
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Corvane";
    }
    return fromEnv("CORVANE_DATA_DIR");
}

QString documentsDir() {
    if (qEnvironmentVariableIsEmpty("CORVANE_DOCUMENTS_DIR")) {
        return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    }
    return fromEnv("CORVANE_DOCUMENTS_DIR");
}

QString assetsDir() {
    // A build folder keeps them beside the executable; an installed
    // application finds them under share/ (/usr/bin -> /usr/share/corvane).
    const QDir exeDir(QCoreApplication::applicationDirPath());
    if (exeDir.exists(QStringLiteral("assets"))) {
        return exeDir.filePath(QStringLiteral("assets"));
    }
    return QDir::cleanPath(exeDir.filePath(QStringLiteral("../share/corvane/assets")));
}

}  // namespace corvane::paths
