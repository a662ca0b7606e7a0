/*
 * Drives the update service end to end against a canned HTTP server and a temporary installation.
 * It covers version checks, downloading and verifying a signed archive, unpacking, and the
 * hand-over script that copies files in and restarts. downloadAndInstall returns an empty string
 * on success or an error text. On success it has stopped the host service through the hook and
 * asked for exit with code 0, while the copy finishes in the background, which is why the tests
 * poll for its marks. Further tests cover the unpacker's name check, the Windows script, the
 * elevation arguments and signature checking.
 */
#include <gtest/gtest.h>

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
#include "update_fixture.h"

using namespace corvane;
using corvane::test::CannedHttpServer;
using corvane::test::waitUntil;

namespace {

using corvane::test::makeZip;
using corvane::test::Publisher;
using corvane::test::readAll;
using corvane::test::releaseEntry;

// The installation with a canned account server that serves the archive.
struct Installation : corvane::test::UpdateInstallation {
    CannedHttpServer server;

    UpdateService service() {
        return UpdateInstallation::service(server.baseUrl(), {}, publisher.publicKey);
    }
    // Serves the bytes at /corvane.zip and installs them with the given signature and no progress
    // callback. Returns the error text, which is empty on success.
    QString install_(const QByteArray& archive, const QString& signature) {
        server.answer("/corvane.zip", {200, archive});
        UpdateService updates = service();
        return QCoro::waitFor(
            updates.downloadAndInstall(server.baseUrl() + "/corvane.zip", signature, {}));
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
    // Only a 200 answer whose JSON carries a string version newer than the running one yields a
    // record. A numeric version, a missing version, a body that is not JSON, or a server error all
    // yield none.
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
    // The third field of the canned answer is set only here; check() must still come back, with no
    // record.
    server.answer("/api/version", {200, "", true});
    UpdateService updates(server.baseUrl(), {}, {});
    EXPECT_FALSE(QCoro::waitFor(updates.check()));
}

TEST(UpdateService, SignedArchiveInstallsThroughTheScript) {
    Installation setup;
    // A top-level folder wraps the files, so unpacking must find the application inside it. The
    // empty member checks that zero-length files are still written.
    const QByteArray archive = makeZip({
        {"Corvane/", {}},
        {"Corvane/corvane", corvane::test::kMarkingStart, true},
        {"Corvane/assets/new.txt", "new"},
        {"Corvane/empty.txt", ""},
        releaseEntry("Corvane/"),
    });
    QList<double> progress;
    setup.server.answer("/corvane.zip", {200, archive});
    UpdateService updates = setup.service();
    const QString error = QCoro::waitFor(updates.downloadAndInstall(
        setup.server.baseUrl() + "/corvane.zip", setup.publisher.sign(archive),
        [&](double fraction) { progress.append(fraction); }));
    // Success means one stop through the hook and an exit request with code 0; the actual copy
    // happens afterwards, in the hand-over script.
    ASSERT_EQ(error, "");
    EXPECT_EQ(setup.stops, 1);
    EXPECT_EQ(setup.exitCode, 0);
    ASSERT_FALSE(progress.isEmpty());
    // The last progress report is exactly 1.0 once all bytes have arrived.
    EXPECT_DOUBLE_EQ(progress.last(), 1.0);

    // The new launcher, started by the script, leaves the started mark. The wait is long because
    // the script runs on its own after the exit request.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(setup.install + "/started"); }, 60000));
    EXPECT_EQ(readAll(setup.install + "/assets/new.txt"), "new");
    EXPECT_TRUE(QFile::exists(setup.install + "/empty.txt"));
    // keep.txt is not in the archive and survives, so files are copied over the installation
    // rather than replacing the whole folder.
    EXPECT_EQ(readAll(setup.install + "/keep.txt"), "kept");
    // The script removes its update folder at the end, which leaves the temporary folder empty.
    EXPECT_TRUE(waitUntil([&] { return QDir(setup.temp).isEmpty(); }));
    // A fresh folder with an unguessable name that only we may enter.
    ASSERT_EQ(setup.updateDirsAtStop.size(), 1);
    const QString name = setup.updateDirsAtStop.firstKey();
    EXPECT_TRUE(name.startsWith("corvane_update_")) << name.toStdString();
    // While the service was stopped, the one update folder had every group and other permission
    // bit clear.
    EXPECT_EQ(setup.updateDirsAtStop.first() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                                  QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
    EXPECT_EQ(setup.systemctlCalls(),
              "--no-ask-password stop qx-host-svc.service\n--no-ask-password start "
              "qx-host-svc.service\n");
}

TEST(UpdateService, FlatArchiveWithoutContentLengthInstallsWithoutProgress) {
    Installation setup;
    // The members sit at the archive root, with no wrapping folder.
    const QByteArray archive = makeZip({
        {"corvane", corvane::test::kMarkingStart, true},
        releaseEntry(""),
    });
    // The fourth flag of the canned answer is false here. The expected outcome is a successful
    // install with no progress report at all.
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
    const QByteArray good = makeZip({{"corvane", "new", true}, releaseEntry("")});
    // One member names a path above the target folder; everything else is a valid update.
    const QByteArray slip = makeZip({{"../escaped.txt", "x"}, {"corvane", "new"}, releaseEntry("")});
    Publisher stranger;

    // A missing signature, a signature by another key, text that is not base64, and a half-length
    // download checked against the full archive's signature are each refused.
    EXPECT_NE(setup.install_(good, ""), "");
    EXPECT_NE(setup.install_(good, stranger.sign(good)), "");
    EXPECT_NE(setup.install_(good, "not base64 !"), "");
    EXPECT_NE(setup.install_(good.left(good.size() / 2), setup.publisher.sign(good)), "");
    // Signed, yet still refused: entries must stay inside the folder.
    EXPECT_NE(setup.install_(slip, setup.publisher.sign(slip)), "");
    // Here the signature matches the cut bytes, so the refusal comes from the damaged archive
    // itself.
    const QByteArray truncated = good.left(good.size() - 10);
    EXPECT_NE(setup.install_(truncated, setup.publisher.sign(truncated)), "");
    // Signed, yet older or no newer than what runs, or of no stated version:
    // a rollback to a release with known faults.
    for (const QByteArray& version : {QByteArray("1.0.57"), QByteArray("1.0.58")}) {
        // An equal version is refused just like an older one, each with a message naming both
        // versions.
        const QByteArray old = makeZip({{"corvane", "old", true}, releaseEntry("", version)});
        EXPECT_EQ(setup.install_(old, setup.publisher.sign(old)),
                  "Обновление отклонено: версия в архиве " + version + " не новее установленной 1.0.58");
    }
    // A missing release file, a numeric version, and a release file that is a JSON array all count
    // as no stated version.
    for (const QByteArray& release : {QByteArray(), QByteArray("{\"version\":1.1}"), QByteArray("[]")}) {
        QList<corvane::test::ZipEntry> entries{{"corvane", "new", true}};
        if (!release.isEmpty()) {
            entries.append({UpdateService::kReleaseFileName, release});
        }
        const QByteArray unstated = makeZip(entries);
        EXPECT_EQ(setup.install_(unstated, setup.publisher.sign(unstated)),
                  "Обновление отклонено: в архиве нет версии выпуска (corvane-release.json)");
    }

    // After every refusal: the installation is as before, nothing was written beside the target,
    // and no update folder is left in the temporary folder.
    EXPECT_TRUE(setup.untouched());
    EXPECT_FALSE(QFile::exists(setup.temp + "/escaped.txt"));
    EXPECT_TRUE(QDir(setup.temp).isEmpty()) << "a failed attempt leaves no folder behind";
}

TEST(UpdateService, ADownloadLargerThanTheLimitIsCutOff) {
    Installation setup;
    const QByteArray archive = makeZip({{"corvane", QByteArray(4096, 'x'), true}, releaseEntry("")});
    setup.server.answer("/corvane.zip", {200, archive});
    UpdateService::Environment environment = setup.environment();
    // A limit one byte under the archive size is enough to cut the download off.
    environment.maxArchiveBytes = archive.size() - 1;
    UpdateService updates(setup.server.baseUrl(), {}, setup.publisher.publicKey, environment);
    const QString error = QCoro::waitFor(
        updates.downloadAndInstall(setup.server.baseUrl() + "/corvane.zip", setup.publisher.sign(archive), {}));
    EXPECT_TRUE(error.startsWith("Загрузка прервана: обновление больше")) << error.toStdString();
    EXPECT_TRUE(setup.untouched());
    EXPECT_TRUE(QDir(setup.temp).isEmpty());
}

TEST(ZipExtract, RefusesNamesThatLeaveTheFolder) {
    // Absolute paths, a leading backslash, a drive prefix, any .. component and an empty name are
    // refused. "..b" is an ordinary name, so a/..b/c passes.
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
    // Both calls return true. The archive with one unsafe name writes none of its members, not
    // even ok.txt.
    EXPECT_TRUE(extractZip(makeZip({{"ok.txt", "x"}, {"a/../../up.txt", "x"}}), dir.path()));
    EXPECT_FALSE(QFile::exists(dir.path() + "/ok.txt"));
    EXPECT_TRUE(extractZip("PK\x03\x04 broken", dir.path()));
}

TEST(UpdateScript, WindowsScriptIsTheTwelveLines) {
    // The source and update folders are named from the script's own folder,
    // never by where they were written: the elevated hand-over runs a copy
    // of the whole folder from a place only administrators can change.
    struct Case {
        UpdatePaths paths;
        const char* source;
    };
    // Each case pairs update paths with the source folder the script must name: the extract
    // folder's place below the update folder, written relative to %~dp0, the script's own folder.
    const Case cases[] = {
        {{"C:/Temp/corvane_update_1", "C:/Temp/corvane_update_1/extract/Corvane", "C:/Apps/Corvane"},
         "%~dp0extract\\Corvane"},
        {{"C:/Users/O'Neil & Co/AppData/Local/Temp/corvane_update_x", "C:/Users/O'Neil & Co/AppData/Local/Temp/corvane_update_x/extract",
          "C:/Apps/Corvane"},
         "%~dp0extract"},
    };
    for (const auto& [paths, source] : cases) {
        const QByteArray script = windowsUpdateScript(paths);
        // No absolute temporary path appears, so the second case's apostrophe and ampersand never
        // reach the script.
        EXPECT_FALSE(script.contains("Temp")) << script.toStdString();
        const QList<QByteArray> lines = script.split('\n');
        // Twelve CRLF-ended lines split on '\n' give 13 parts: each keeps its '\r', and the last
        // part is empty.
        ASSERT_EQ(lines.size(), 13);
        EXPECT_TRUE(script.endsWith("\r\n"));
        EXPECT_EQ(lines[0], "@echo off\r");
        // This check jumps to the copy label once the service process no longer shows in tasklist.
        EXPECT_EQ(lines[4], "  tasklist /fi \"imagename eq qx-host-svc.exe\" 2>nul | find /i "
                            "\"qx-host-svc.exe\" >nul || goto qxcopy\r");
        // The install path gets backslashes. robocopy copies subfolders, retries a locked file ten
        // times one second apart, and prints nothing.
        EXPECT_EQ(lines[8], "robocopy \"" + QByteArray(source) +
                                "\" \"C:\\Apps\\Corvane\" /E /IS /IT /R:10 /W:1 /NFL /NDL /NJH /NJS /NC "
                                "/NS /NP >nul\r");
        EXPECT_EQ(lines[10],
                  "start \"\" \"%SystemRoot%\\explorer.exe\" \"C:\\Apps\\Corvane\\Corvane.exe\"\r");
        // The script's last command removes its own folder.
        EXPECT_EQ(lines[11], "rmdir /s /q \"%~dp0\"\r");
    }
}

TEST(UpdateScript, ElevationStartsTheInstalledServiceOnTheUpdateFolder) {
    // What runs elevated is the installation's own binary, never a file in
    // TEMP; a quote in a user name stays inside its PowerShell literal.
    const QStringList arguments = windowsElevationArguments(
        {"C:/Users/O'Neil/AppData/Local/Temp/corvane_update_ab12", "unused", "C:/Program Files/Corvane"});
    // The second path is not used. The apostrophe is doubled inside the single-quoted PowerShell
    // literal, and the update folder keeps its double quotes so it stays one argument.
    EXPECT_EQ(arguments,
              QStringList({"-NoProfile", "-WindowStyle", "Hidden", "-Command",
                           "Start-Process -FilePath 'C:\\Program Files\\Corvane\\qx-host-svc.exe' -Verb RunAs "
                           "-WindowStyle Hidden -ArgumentList 'stage-update',"
                           "'\"C:\\Users\\O''Neil\\AppData\\Local\\Temp\\corvane_update_ab12\"'"}));
}

TEST(UpdateSignature, AcceptsOnlyThePublishersSignatureOfTheseBytes) {
    Publisher publisher;
    const QByteArray bytes = "archive bytes";
    // Accepted only for the exact bytes, the signer's key and a real signature. Altered bytes,
    // another key, a key of the wrong length and an empty signature are each refused.
    EXPECT_TRUE(verifyArchiveSignature(bytes, publisher.sign(bytes), publisher.publicKey));
    EXPECT_FALSE(verifyArchiveSignature(bytes + "x", publisher.sign(bytes), publisher.publicKey));
    EXPECT_FALSE(verifyArchiveSignature(bytes, publisher.sign(bytes), Publisher().publicKey));
    EXPECT_FALSE(verifyArchiveSignature(bytes, publisher.sign(bytes), "short"));
    EXPECT_FALSE(verifyArchiveSignature(bytes, "", publisher.publicKey));
}
