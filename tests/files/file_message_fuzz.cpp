// Texts of the partner's file messages: a listing record ("lsr") as the file
// manager reads it and an announced file name ("fo"). None may crash; a
// listing never yields a negative size and an accepted name is one plain
// component without separators or control characters.
#include "app/host/local_fs.h"
#include "app/session/transfer_files.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const corvane::FsListing listing = corvane::readListing(QJsonDocument::fromJson(bytes).object());
    for (const corvane::FsEntry& entry : listing.entries) {
        if (entry.size < 0) {
            std::abort();
        }
    }
    if (const std::optional<QString> name = corvane::receivedFileName(QString::fromUtf8(bytes))) {
        if (name->isEmpty() || *name == QLatin1String(".") || *name == QLatin1String("..") ||
            name->contains(QLatin1Char('/')) || name->contains(QLatin1Char('\\'))) {
            std::abort();
        }
        for (const QChar c : *name) {
            if (c.unicode() < 0x20) {
                std::abort();
            }
        }
    }
    return 0;
}
