// Qt texts as std::filesystem paths and back, in the file system's own
// encoding (UTF-16 on Windows, the local 8-bit encoding elsewhere).
#pragma once

#include <QFile>
#include <QString>
#include <filesystem>

namespace corvane {

inline std::filesystem::path toFsPath(const QString& path) {
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

inline QString fromFsPath(const std::filesystem::path& path) {
#ifdef _WIN32
    return QString::fromStdWString(path.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

}  // namespace corvane
