// Shared pieces of the update tests: zip archives made in memory, a
// publisher key pair made for the test, and an installation in a temporary
// folder whose host-service control and exit are recorded, with a stand-in
// systemctl on PATH for the hand-over script.
#pragma once

#include <gtest/gtest.h>
#include <sodium.h>
#include <zip.h>

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <optional>

#include "app/directory/update_service.h"

namespace corvane::test {

// One archive member. A name ending in '/' becomes a directory entry, and its data is then
// ignored.
struct ZipEntry {
    QByteArray name;
    QByteArray data;
    // When set, the member gets Unix mode 0100755 (regular file, rwxr-xr-x) in the upper 16 bits
    // of its external attributes, where unpackers look for Unix permissions.
    bool executable = false;
};

// The release file the publisher puts beside the application's files.
inline ZipEntry releaseEntry(const QByteArray& folder, const QByteArray& version = "1.0.59") {
    // The default version is above the installed 1.0.58, so an archive using it passes the version
    // check.
    return {folder + UpdateService::kReleaseFileName, R"({"version":")" + version + R"("})"};
}

inline QByteArray makeZip(const QList<ZipEntry>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    // The extra reference keeps the buffer alive after zip_close, which writes the finished
    // archive into it and drops the archive's own reference.
    zip_source_keep(target);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    for (const ZipEntry& entry : entries) {
        if (entry.name.endsWith('/')) {
            zip_dir_add(archive, entry.name.constData(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        // With freep 0 the bytes are not copied, so entry.data must live until zip_close; the
        // caller's list outlives this function.
        zip_source_t* data = zip_source_buffer(archive, entry.data.constData(),
                                               static_cast<zip_uint64_t>(entry.data.size()), 0);
        const zip_int64_t index =
            zip_file_add(archive, entry.name.constData(), data, ZIP_FL_ENC_RAW);
        if (entry.executable) {
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                             ZIP_OPSYS_UNIX, 0100755u << 16);
        }
    }
    // The archive is only written here; until this call the members are just queued.
    zip_close(archive);
    // Reopening the kept source gives back the written bytes. Seeking to the end measures their
    // length before one read copies them out.
    zip_source_open(target);
    zip_source_seek(target, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(target);
    zip_source_seek(target, 0, SEEK_SET);
    QByteArray bytes(size, '\0');
    zip_source_read(target, bytes.data(), static_cast<zip_uint64_t>(size));
    zip_source_close(target);
    zip_source_free(target);
    return bytes;
}

struct Publisher {
    // Buffers sized by libsodium's constants, 32 and 64 bytes, which crypto_sign_keypair fills.
    QByteArray publicKey{crypto_sign_PUBLICKEYBYTES, '\0'};
    QByteArray secretKey{crypto_sign_SECRETKEYBYTES, '\0'};
    Publisher() {
        // sodium_init must succeed before any other libsodium call. On failure the test is marked
        // failed, but construction goes on.
        if (sodium_init() < 0) {
            ADD_FAILURE() << "libsodium unavailable";
        }
        crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                            reinterpret_cast<unsigned char*>(secretKey.data()));
    }
    // Returns a base64-encoded detached signature of the bytes (64 bytes before encoding), the
    // form the tests pass to downloadAndInstall.
    QString sign(const QByteArray& bytes) const {
        QByteArray signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(bytes.constData()),
                             static_cast<unsigned long long>(bytes.size()),
                             reinterpret_cast<const unsigned char*>(secretKey.constData()));
        return QString::fromLatin1(signature.toBase64());
    }
};

inline QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeFile(const QString& path, const QByteArray& bytes, bool executable = false) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    file.close();
    if (executable) {
        // Adds owner execute to whatever permissions the new file was created with.
        file.setPermissions(file.permissions() | QFile::ExeOwner);
    }
}

// The new version's start-up in test archives: leaves a "started" mark
// beside itself.
inline constexpr const char* kMarkingStart =
    "#!/bin/sh\necho started > \"$(dirname \"$0\")/started\"\n";

// An installation in a temporary folder and the update's temporary folder.
struct UpdateInstallation {
    QTemporaryDir root;
    // root is declared first, so these paths are built from a folder that already exists.
    QString install = root.path() + "/install";
    QString temp = root.path() + "/tmp";
    Publisher publisher;
    // Counts calls to the stopHostService hook.
    int stops = 0;
    // Set by the exitApp hook instead of ending the test process; empty means exit was never
    // requested.
    std::optional<int> exitCode;
    // The update folders in the temporary folder while the host service was
    // stopped, with their permissions.
    QMap<QString, QFile::Permissions> updateDirsAtStop;
    QByteArray oldPath = qgetenv("PATH");

    UpdateInstallation() {
        QDir().mkpath(install);
        QDir().mkpath(temp);
        // The installation starts with two files: the old launcher and a file no test archive
        // carries. This lets untouched() count exactly two files and lets updates be checked for
        // keeping files they do not list.
        writeFile(install + "/corvane", "#!/bin/sh\necho old\n", true);
        writeFile(install + "/keep.txt", "kept");
        QDir().mkpath(root.path() + "/bin");
        writeFile(root.path() + "/bin/systemctl",
                  "#!/bin/sh\necho \"$@\" >> \"" + root.path().toUtf8() + "/systemctl.log\"\n",
                  true);
        qputenv("PATH", root.path().toUtf8() + "/bin:" + oldPath);
    }
    ~UpdateInstallation() { qputenv("PATH", oldPath); }
    // Not copyable, because the hooks capture this, and a copy would also restore PATH a second
    // time.
    UpdateInstallation(const UpdateInstallation&) = delete;
    UpdateInstallation& operator=(const UpdateInstallation&) = delete;

    UpdateService service(const QString& baseUrl, const QSslConfiguration& tls,
                          const QByteArray& publicKey) {
        return UpdateService(baseUrl, tls, publicKey, environment());
    }
    UpdateService::Environment environment() {
        UpdateService::Environment environment;
        environment.tempDir = temp;
        environment.installDir = install;
        // At the moment of the stop, records every update folder in the temporary folder together
        // with its permissions, to show what exists while the service is down.
        environment.stopHostService = [this]() -> QCoro::Task<> {
            ++stops;
            for (const QFileInfo& dir : QDir(temp).entryInfoList({"corvane_update_*"}, QDir::Dirs)) {
                updateDirsAtStop.insert(dir.fileName(), dir.permissions());
            }
            co_return;
        };
        environment.exitApp = [this](int code) { exitCode = code; };
        return environment;
    }
    // True when nothing changed: the launcher still has its old content, there was no stop and no
    // exit request, and the folder still holds exactly the two starting files.
    bool untouched() const {
        return readAll(install + "/corvane") == "#!/bin/sh\necho old\n" && stops == 0 &&
               !exitCode && QDir(install).entryList(QDir::Files).size() == 2;
    }
    QByteArray systemctlCalls() const { return readAll(root.path() + "/systemctl.log"); }
};

}  // namespace corvane::test
