// Updates from a real corvane-server: its release manifest announces the
// version, its /updates/ folder serves the archive, and the key the test
// signs with reaches the application through its public-key override.
#include <gtest/gtest.h>

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>

#include "app/directory/update_service.h"
#include "app/directory/update_signature.h"
#include "await.h"
#include "real_server.h"
#include "update_fixture.h"

using namespace corvane;
using corvane::test::makeZip;
using corvane::test::Publisher;
using corvane::test::readAll;
using corvane::test::RealServer;
using corvane::test::waitUntil;

namespace {

// Each test gets its own release folder, a server serving it, and an installation configured with
// the fixture publisher's public key.
class RealUpdates : public ::testing::Test {
protected:
    QTemporaryDir releases;  // the server's manifest and archive folder
    // releases is declared first, so its path exists when the server's manifest and update folder
    // arguments are built.
    RealServer server{{"--update-manifest", (releases.path() + "/release.json").toStdString(),
                       "--update-dir", (releases.path() + "/updates").toStdString()}};
    corvane::test::UpdateInstallation installation;
    // Depends on installation being built first; the public key passed here is the override the
    // application trusts.
    ServerConfig config = server.config(installation.publisher.publicKey.toBase64());

    // Announces version 1.0.59 at /updates/<name> with this signature; the
    // archive is put there unless it is empty.
    void publish(const QString& name, const QByteArray& archive, const QString& signature) {
        QDir().mkpath(releases.path() + "/updates");
        // An empty archive writes nothing, so the manifest points at a name the server cannot
        // serve.
        if (!archive.isEmpty()) {
            corvane::test::writeFile(releases.path() + "/updates/" + name, archive);
        }
        const QJsonObject record{{"version", "1.0.59"},
                                 {"url", config.accountBaseUrl + "/updates/" + name},
                                 {"sig", signature}};
        // Each call rewrites the manifest, replacing the previous release.
        corvane::test::writeFile(releases.path() + "/release.json", QJsonDocument(record).toJson());
    }
    UpdateService service() {
        return installation.service(config.accountBaseUrl, config.tls(), config.publisherPublicKey);
    }
};

}  // namespace

TEST_F(RealUpdates, PublishedReleaseIsFoundDownloadedVerifiedAndInstalled) {
    // Confirms the override reached the configuration.
    ASSERT_EQ(config.publisherPublicKey, installation.publisher.publicKey);
    const QByteArray archive = makeZip({
        {"Corvane/", {}},
        {"Corvane/corvane", corvane::test::kMarkingStart, true},
        {"Corvane/lib/new.txt", "new"},
        corvane::test::releaseEntry("Corvane/"),
    });
    publish("corvane-1.0.59.zip", archive, installation.publisher.sign(archive));

    UpdateService updates = service();
    // check() reads the manifest and returns the release record, or nothing.
    const auto record = QCoro::waitFor(updates.check());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->value("version").toString(), "1.0.59");

    QList<double> progress;
    // Returns an error text that is empty on success. The callback receives the download
    // fractions.
    const QString error = QCoro::waitFor(
        updates.downloadAndInstall(record->value("url").toString(), record->value("sig").toString(),
                                   [&](double fraction) { progress.append(fraction); }));
    ASSERT_EQ(error, "");
    EXPECT_EQ(installation.stops, 1);
    EXPECT_EQ(installation.exitCode, 0);
    ASSERT_FALSE(progress.isEmpty());
    // The last progress report must be exactly 1.0.
    EXPECT_DOUBLE_EQ(progress.last(), 1.0);

    // The hand-over script runs for real and starts the new version.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(installation.install + "/started"); }, 60000));
    EXPECT_EQ(readAll(installation.install + "/lib/new.txt"), "new");
    EXPECT_EQ(readAll(installation.install + "/corvane"), corvane::test::kMarkingStart);
    // A file from the old install that the archive does not contain must survive.
    EXPECT_EQ(readAll(installation.install + "/keep.txt"), "kept");
    EXPECT_TRUE(waitUntil([&] { return QDir(installation.temp).isEmpty(); }));
    // The service is stopped and then started, in that order.
    EXPECT_EQ(installation.systemctlCalls(),
              "--no-ask-password stop qx-host-svc.service\n--no-ask-password start "
              "qx-host-svc.service\n");
}

TEST_F(RealUpdates, PublishingMistakesAreRefusedBeforeAnythingChanges) {
    const QByteArray archive = makeZip({{"corvane", corvane::test::kMarkingStart, true}, corvane::test::releaseEntry("")});
    // older holds a different executable, so a signature over it does not match the bytes served.
    const QByteArray older = makeZip({{"corvane", "#!/bin/sh\n", true}, corvane::test::releaseEntry("")});
    // A separate key pair that the installation does not trust.
    Publisher stranger;
    struct Case {
        const char* what;
        QString name;
        QByteArray served;  // empty: nothing under that name
        QString signature;
    };
    const Case cases[] = {
        {"signed with another key", "a.zip", archive, stranger.sign(archive)},
        {"archive replaced after signing", "b.zip", archive, installation.publisher.sign(older)},
        {"archive not on the server", "missing.zip", {}, installation.publisher.sign(archive)},
    };
    // Each case publishes again, and check() still succeeds. The failure must come from
    // downloadAndInstall, and the installation and service must be left alone.
    for (const Case& c : cases) {
        publish(c.name, c.served, c.signature);
        UpdateService updates = service();
        const auto record = QCoro::waitFor(updates.check());
        ASSERT_TRUE(record) << c.what;
        const QString error = QCoro::waitFor(updates.downloadAndInstall(
            record->value("url").toString(), record->value("sig").toString(), {}));
        EXPECT_NE(error, "") << c.what;
        EXPECT_TRUE(installation.untouched()) << c.what;
        EXPECT_TRUE(installation.systemctlCalls().isEmpty()) << c.what;
    }
}

namespace {

// Runs the release tool; its standard output, or none when it failed.
std::optional<QByteArray> releaseTool(const QStringList& arguments) {
    // Runs the signing script with bash and waits up to 30 s. A timeout, a crash or a nonzero exit
    // gives nullopt; otherwise the trimmed standard output is returned.
    QProcess tool;
    tool.start(QStringLiteral("bash"), QStringList{CORVANE_SIGN_UPDATE_SCRIPT} + arguments);
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0) {
        return std::nullopt;
    }
    return tool.readAllStandardOutput().trimmed();
}

}  // namespace

TEST_F(RealUpdates, ReleaseToolSignsWhatTheApplicationVerifies) {
    QTemporaryDir keys;
    const QString keyFile = keys.path() + "/publisher.pem";
    // keygen writes the private key to the file and prints the public key.
    const auto publicKey = releaseTool({"keygen", keyFile});
    ASSERT_TRUE(publicKey);
    namespace fs = std::filesystem;
    // The private key file must be readable and writable by its owner only.
    EXPECT_EQ(fs::status(keyFile.toStdString()).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    const QByteArray privateKey = readAll(keyFile);
    EXPECT_FALSE(releaseTool({"keygen", keyFile}));  // never overwrites a key
    EXPECT_EQ(readAll(keyFile), privateKey);
    // pubkey derives the same public key from the stored file.
    EXPECT_EQ(releaseTool({"pubkey", keyFile}), publicKey);

    const QByteArray archive = makeZip({{"corvane", corvane::test::kMarkingStart, true}});
    const QString archivePath = releases.path() + "/updates/corvane-1.0.59.zip";
    QDir().mkpath(releases.path() + "/updates");
    corvane::test::writeFile(archivePath, archive);
    // Builds a signed manifest for this archive, version and download URL.
    const auto manifest = releaseTool({"manifest", keyFile, archivePath, "1.0.59",
                                       config.accountBaseUrl + "/updates/corvane-1.0.59.zip"});
    ASSERT_TRUE(manifest);
    // The manifest is served verbatim, without any rewriting by the test.
    corvane::test::writeFile(releases.path() + "/release.json", *manifest);

    // The server takes the manifest as it is; the application, configured
    // with the printed public key, accepts the signature of these bytes only.
    const ServerConfig published = server.config(*publicKey);
    UpdateService updates(published.accountBaseUrl, published.tls(), published.publisherPublicKey);
    const auto record = QCoro::waitFor(updates.check());
    ASSERT_TRUE(record);
    const QString signature = record->value("sig").toString();
    // The manifest's signature matches a separate sign run over the same file.
    EXPECT_EQ(signature.toLatin1(), releaseTool({"sign", keyFile, archivePath}));
    EXPECT_TRUE(verifyArchiveSignature(archive, signature, published.publisherPublicKey));
    // A single extra byte invalidates the signature.
    EXPECT_FALSE(verifyArchiveSignature(archive + "x", signature, published.publisherPublicKey));
    // The fixture's key, which differs from the tool's key, rejects the signature.
    EXPECT_FALSE(verifyArchiveSignature(archive, signature, config.publisherPublicKey));
}
