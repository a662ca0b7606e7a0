/*
 * Unpacks a zip archive held in memory into a folder with libzip. extractZip opens the bytes
 * through openArchive and checks every entry name with isSafeEntryName before anything is written.
 * It then walks the entries in archive order, making folders for names that end in a slash and
 * streaming the rest through writeEntry. A byte counter shared by all entries caps the total
 * unpacked size at kMaxExtractedBytes, and the first failure stops the run and is returned as
 * text.
 */
#include "app/directory/zip_extract.h"

#include <zip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <memory>

namespace corvane {
namespace {

// zip_discard closes the read-only archive without writing anything back, and the source it owns
// goes with it.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

Archive openArchive(const QByteArray& bytes, QString& failure) {
    zip_error_t error;
    zip_error_init(&error);
    // The source reads the QByteArray's storage in place and libzip never frees it (freep is 0),
    // so bytes must outlive the returned archive.
    zip_source_t* source = zip_source_buffer_create(bytes.constData(),
                                                    static_cast<zip_uint64_t>(bytes.size()), 0,
                                                    &error);
    if (source == nullptr) {
        failure = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        return nullptr;
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (archive == nullptr) {
        failure = "Архив повреждён: " + QString::fromUtf8(zip_error_strerror(&error));
        // The source stays the caller's to free only when the open fails; on success the archive
        // owns it.
        zip_source_free(source);
    }
    zip_error_fini(&error);
    return Archive(archive);
}

std::optional<QString> writeEntry(zip_t* archive, zip_uint64_t index, const QString& path,
                                  qint64& written) {
    Entry entry(zip_fopen_index(archive, index, 0));
    if (!entry) {
        return "Не удалось прочитать " + path + ": " + QString::fromUtf8(zip_strerror(archive));
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return "Не удалось записать " + path + ": " + file.errorString();
    }
    char buffer[64 * 1024];
    for (;;) {
        const zip_int64_t got = zip_fread(entry.get(), buffer, sizeof buffer);
        if (got < 0) {
            return "Архив повреждён: " + QString::fromUtf8(zip_file_strerror(entry.get()));
        }
        if (got == 0) {
            break;
        }
        // written carries over between entries. With the 2 GiB cap, two entries of 1.5 GiB each
        // fail during the second, and the chunk that crosses the cap is not written.
        written += got;
        if (written > kMaxExtractedBytes) {
            return QStringLiteral("Архив слишком велик");
        }
        if (file.write(buffer, got) != got) {
            return "Не удалось записать " + path + ": " + file.errorString();
        }
    }
    if (!file.flush()) {
        return "Не удалось записать " + path + ": " + file.errorString();
    }
    return std::nullopt;
}

}  // namespace

bool isSafeEntryName(const QString& name) {
    if (name.isEmpty() || name.startsWith('/') || name.startsWith('\\') ||
        (name.size() >= 2 && name.at(1) == ':')) {
        return false;
    }
    // Backslashes count as separators too, so a\..\b is refused like a/../b, while a..b passes.
    const QStringList parts = QString(name).replace('\\', '/').split('/');
    return !parts.contains(QStringLiteral(".."));
}

std::optional<QString> extractZip(const QByteArray& bytes, const QString& targetDir) {
    QString failure;
    const Archive archive = openArchive(bytes, failure);
    if (!archive) {
        return failure;
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    QStringList names;
    // All names are checked in a first pass, so one bad name refuses the archive before any folder
    // or file exists. A name libzip cannot give becomes empty and is refused.
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
        const QString name = raw != nullptr ? QString::fromUtf8(raw) : QString();
        if (!isSafeEntryName(name)) {
            return "Недопустимое имя в архиве: " + name;
        }
        names.append(name);
    }
    if (!QDir().mkpath(targetDir)) {
        return "Не удалось создать папку " + targetDir;
    }
    qint64 written = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const QString& name = names.at(static_cast<qsizetype>(i));
        const QString path = targetDir + "/" + QString(name).replace('\\', '/');
        if (name.endsWith('/') || name.endsWith('\\')) {
            if (!QDir().mkpath(path)) {
                return "Не удалось создать папку " + path;
            }
            continue;
        }
        if (auto error = writeEntry(archive.get(), static_cast<zip_uint64_t>(i), path, written)) {
            return error;
        }
    }
    return std::nullopt;
}

}  // namespace corvane
