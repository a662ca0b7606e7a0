#include <gtest/gtest.h>
#include <sodium.h>
#include <zip.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QCoroTask>

#include "app/directory/update_script.h"
#include "app/directory/update_service.h"
#include "app/directory/update_signature.h"
#include "app/directory/zip_extract.h"
#include "await.h"
#include "canned_http_server.h"

using namespace corvane;
using corvane::test::CannedHttpServer;
using corvane::test::waitUntil;

namespace {

struct ZipEntry {
    QByteArray name;
    QByteArray data;
    bool executable = false;
};

QByteArray makeZip(const QList<ZipEntry>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(target);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    for (const ZipEntry& entry : entries) {
        if (entry.name.endsWith('/')) {
            zip_dir_add(archive, entry.name.constData(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        zip_source_t* data = zip_source_buffer(archive, entry.data.constData(),
                                               static_cast<zip_uint64_t>(entry.data.size()), 0);
        const zip_int64_t index =
            zip_file_add(archive, entry.name.constData(), data, ZIP_FL_ENC_RAW);
        if (entry.executable) {
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                             ZIP_OPSYS_UNIX, 0100755u << 16);
        }
    }
    zip_close(archive);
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
    QByteArray publicKey{crypto_sign_PUBLICKEYBYTES, '\0'};
    QByteArray secretKey{crypto_sign_SECRETKEYBYTES, '\0'};
    Publisher() {
        if (sodium_init() < 0) {
            ADD_FAILURE() << "libsodium unavailable";
        }
        crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                            reinterpret_cast<unsigned char*>(secretKey.data()));
    }
    QString sign(const QByteArray& bytes) const {
        QByteArray signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(bytes.constData()),
                             static_cast<unsigned long long>(bytes.size()),
                             reinterpret_cast<const unsigned char*>(secretKey.constData()));
        return QString::fromLatin1(signature.toBase64());
    }
};

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes, bool executable = false) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    file.close();
    if (executable) {
        file.setPermissions(file.permissions() | QFile::ExeOwner);
    }
}

// An installation in a temporary folder, the update's temporary folder, a
// canned account server and a fake systemctl on PATH.
struct Installation {
    QTemporaryDir root;
    QString install = root.path() + "/install";
    QString temp = root.path() + "/tmp";
    CannedHttpServer server;
    Publisher publisher;
    int stops = 0;
    std::optional<int> exitCode;
    QByteArray oldPath = qgetenv("PATH");

    Installation() {
        QDir().mkpath(install);
        QDir().mkpath(temp);
        writeFile(install + "/corvane", "#!/bin/sh\necho old\n", true);
        writeFile(install + "/keep.txt", "kept");
        QDir().mkpath(root.path() + "/bin");
        writeFile(root.path() + "/bin/systemctl",
                  "#!/bin/sh\necho \"$@\" >> \"" + root.path().toUtf8() + "/systemctl.log\"\n",
                  true);
        qputenv("PATH", root.path().toUtf8() + "/bin:" + oldPath);
    }
    ~Installation() { qputenv("PATH", oldPath); }

    UpdateService service() {
        UpdateService::Environment environment;
        environment.tempDir = temp;
        environment.installDir = install;
        environment.stopHostService = [this]() -> QCoro::Task<> {
            ++stops;
            co_return;
        };
        environment.exitApp = [this](int code) { exitCode = code; };
        return UpdateService(server.baseUrl(), {}, publisher.publicKey, environment);
    }
    QString install_(const QByteArray& archive, const QString& signature) {
        server.answer("/corvane.zip", {200, archive});
        UpdateService updates = service();
        return QCoro::waitFor(
            updates.downloadAndInstall(server.baseUrl() + "/corvane.zip", signature, {}));
    }
    bool untouched() const {
        return readAll(install + "/corvane") == "#!/bin/sh\necho old\n" && stops == 0 &&
               !exitCode && QDir(install).entryList(QDir::Files).size() == 2;
    }
};

}  // namespace

TEST(UpdateService, IsNewerComparesThreeNumericComponents) {
    const std::pair<const char*, bool> cases[] = {
        {"1.0.59", true},     {"1.1", true},       {"2", true},         {"1.0.58", false},
        {"1.0.58.7", false},  {"1.0.57", false},   {"1.0.58+60", false}, {"", false},
        {"0.9.99", false},    {"1.0.x", false},    {"1.1.0", true},      {"10.0.0", true},
    };
    for (const auto& [version, newer] : cases) {
        EXPECT_EQ(UpdateService::_isNewer(version), newer) << version;
    }
}

TEST(UpdateService, CheckReturnsTheRecordOnlyForANewerVersion) {
    struct Case {
        corvane::test::CannedAnswer answer;
        bool update;
    };
    const Case cases[] = {
        {{200, R"({"version":"1.0.59","url":"u","sig":"s"})"}, true},
        {{200, R"({"version":"1.0.58","url":"u"})"}, false},
        {{200, R"({"version":1.1,"url":"u"})"}, false},
        {{200, R"({"url":"u"})"}, false},
        {{200, "garbage"}, false},
        {{500, R"({"version":"9.0.0"})"}, false},
    };
    for (const Case& c : cases) {
        CannedHttpServer server;
        server.answer("/api/version", c.answer);
        UpdateService updates(server.baseUrl(), {}, {});
        const auto record = QCoro::waitFor(updates.check());
        EXPECT_EQ(record.has_value(), c.update) << c.answer.body.data();
        if (record) {
            EXPECT_EQ(record->value("url").toString(), "u");
        }
    }
}

TEST(UpdateService, CheckGivesUpAfterEightSeconds) {
    CannedHttpServer server;
    server.answer("/api/version", {200, "", true});
    UpdateService updates(server.baseUrl(), {}, {});
    EXPECT_FALSE(QCoro::waitFor(updates.check()));
}

TEST(UpdateService, SignedArchiveInstallsThroughTheScript) {
    Installation setup;
    const QByteArray archive = makeZip({
        {"Corvane/", {}},
        {"Corvane/corvane", "#!/bin/sh\necho started > \"$(dirname \"$0\")/started\"\n", true},
        {"Corvane/assets/new.txt", "new"},
        {"Corvane/empty.txt", ""},
    });
    QList<double> progress;
    setup.server.answer("/corvane.zip", {200, archive});
    UpdateService updates = setup.service();
    const QString error = QCoro::waitFor(updates.downloadAndInstall(
        setup.server.baseUrl() + "/corvane.zip", setup.publisher.sign(archive),
        [&](double fraction) { progress.append(fraction); }));
    ASSERT_EQ(error, "");
    EXPECT_EQ(setup.stops, 1);
    EXPECT_EQ(setup.exitCode, 0);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_DOUBLE_EQ(progress.last(), 1.0);

    ASSERT_TRUE(waitUntil([&] { return QFile::exists(setup.install + "/started"); }, 60000));
    EXPECT_EQ(readAll(setup.install + "/assets/new.txt"), "new");
    EXPECT_TRUE(QFile::exists(setup.install + "/empty.txt"));
    EXPECT_EQ(readAll(setup.install + "/keep.txt"), "kept");
    EXPECT_TRUE(waitUntil([&] { return QDir(setup.temp).isEmpty(); }));
    EXPECT_EQ(readAll(setup.root.path() + "/systemctl.log"),
              "--no-ask-password stop qx-host-svc.service\n--no-ask-password start "
              "qx-host-svc.service\n");
}

TEST(UpdateService, FlatArchiveWithoutContentLengthInstallsWithoutProgress) {
    Installation setup;
    const QByteArray archive = makeZip({
        {"corvane", "#!/bin/sh\necho started > \"$(dirname \"$0\")/started\"\n", true},
    });
    setup.server.answer("/corvane.zip", {200, archive, false, false});
    UpdateService updates = setup.service();
    int reports = 0;
    const QString error = QCoro::waitFor(
        updates.downloadAndInstall(setup.server.baseUrl() + "/corvane.zip",
                                   setup.publisher.sign(archive), [&](double) { ++reports; }));
    ASSERT_EQ(error, "");
    EXPECT_EQ(reports, 0);
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(setup.install + "/started"); }, 60000));
}

TEST(UpdateService, RefusedArchivesLeaveTheInstallationUntouched) {
    Installation setup;
    const QByteArray good = makeZip({{"corvane", "new", true}});
    const QByteArray slip = makeZip({{"../escaped.txt", "x"}, {"corvane", "new"}});
    Publisher stranger;

    EXPECT_NE(setup.install_(good, ""), "");
    EXPECT_NE(setup.install_(good, stranger.sign(good)), "");
    EXPECT_NE(setup.install_(good, "not base64 !"), "");
    EXPECT_NE(setup.install_(good.left(good.size() / 2), setup.publisher.sign(good)), "");
    // Signed, yet still refused: entries must stay inside the folder.
    EXPECT_NE(setup.install_(slip, setup.publisher.sign(slip)), "");
    const QByteArray truncated = good.left(good.size() - 10);
    EXPECT_NE(setup.install_(truncated, setup.publisher.sign(truncated)), "");

    EXPECT_TRUE(setup.untouched());
    EXPECT_FALSE(QFile::exists(setup.temp + "/escaped.txt"));
}

TEST(ZipExtract, RefusesNamesThatLeaveTheFolder) {
    const std::pair<const char*, bool> names[] = {
        {"a.txt", true},          {"dir/a.txt", true},     {"dir/", true},
        {"/etc/passwd", false},   {"\\x", false},          {"C:\\x", false},
        {"../x", false},          {"a/../../x", false},    {"a\\..\\x", false},
        {"", false},              {"a/..b/c", true},
    };
    for (const auto& [name, safe] : names) {
        EXPECT_EQ(isSafeEntryName(name), safe) << name;
    }
    QTemporaryDir dir;
    EXPECT_TRUE(extractZip(makeZip({{"ok.txt", "x"}, {"a/../../up.txt", "x"}}), dir.path()));
    EXPECT_FALSE(QFile::exists(dir.path() + "/ok.txt"));
    EXPECT_TRUE(extractZip("PK\x03\x04 broken", dir.path()));
}

TEST(UpdateScript, WindowsScriptIsTheTwelveLines) {
    const QByteArray script = windowsUpdateScript(
        {"C:/Temp/corvane_update_1", "C:/Temp/corvane_update_1/extract/Corvane", "C:/Apps/Corvane"});
    const QList<QByteArray> lines = script.split('\n');
    ASSERT_EQ(lines.size(), 13);
    EXPECT_TRUE(script.endsWith("\r\n"));
    EXPECT_EQ(lines[0], "@echo off\r");
    EXPECT_EQ(lines[4], "  tasklist /fi \"imagename eq qx-host-svc.exe\" 2>nul | find /i "
                        "\"qx-host-svc.exe\" >nul || goto qxcopy\r");
    EXPECT_EQ(lines[8], "robocopy \"C:\\Temp\\corvane_update_1\\extract\\Corvane\" "
                        "\"C:\\Apps\\Corvane\" /E /IS /IT /R:10 /W:1 /NFL /NDL /NJH /NJS /NC "
                        "/NS /NP >nul\r");
    EXPECT_EQ(lines[10],
              "start \"\" \"%SystemRoot%\\explorer.exe\" \"C:\\Apps\\Corvane\\Corvane.exe\"\r");
    EXPECT_EQ(lines[11], "rmdir /s /q \"C:\\Temp\\corvane_update_1\"\r");
}

TEST(UpdateSignature, AcceptsOnlyThePublishersSignatureOfTheseBytes) {
    Publisher publisher;
    const QByteArray bytes = "archive bytes";
    EXPECT_TRUE(verifyArchiveSignature(bytes, publisher.sign(bytes), publisher.publicKey));
    EXPECT_FALSE(verifyArchiveSignature(bytes + "x", publisher.sign(bytes), publisher.publicKey));
    EXPECT_FALSE(verifyArchiveSignature(bytes, publisher.sign(bytes), Publisher().publicKey));
    EXPECT_FALSE(verifyArchiveSignature(bytes, publisher.sign(bytes), "short"));
    EXPECT_FALSE(verifyArchiveSignature(bytes, "", publisher.publicKey));
}
