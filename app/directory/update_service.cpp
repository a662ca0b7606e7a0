/*
 * Checks the update server for a newer release, then downloads, verifies and unpacks it and hands
 * the installation over to a detached script. downloadAndInstall runs the whole chain in order:
 * private temp folder, size-limited download, signature check over the exact bytes, extraction,
 * version check of the release file inside the archive, stopping the host service, writing and
 * launching the script, and exiting. Each failure step returns a message; an empty string means
 * the application is exiting. Environment carries the process-bound actions so they can be
 * replaced.
 */
#include "app/directory/update_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QCoroNetworkReply>
#include <memory>

#include "app/directory/app_version.h"
#include "app/directory/http_call.h"
#include "app/directory/release_version.h"
#include "app/directory/service_control.h"
#include "app/directory/update_script.h"
#include "app/directory/update_signature.h"
#include "app/directory/zip_extract.h"

namespace corvane {

UpdateService::Environment UpdateService::Environment::ofThisProcess() {
    Environment environment;
    environment.tempDir = QDir::tempPath();
    environment.installDir = QCoreApplication::applicationDirPath();
    environment.stopHostService = [] { return HostService::stop(); };
    environment.exitApp = [](int code) { QCoreApplication::exit(code); };
    // The application's own pid; the Linux script waits until this process has gone before
    // copying.
    environment.waitPid = QCoreApplication::applicationPid();
    return environment;
}

UpdateService::UpdateService(QString baseUrl, QSslConfiguration tls, QByteArray publisherKey)
    : UpdateService(std::move(baseUrl), std::move(tls), std::move(publisherKey),
                    Environment::ofThisProcess()) {}

UpdateService::UpdateService(QString baseUrl, QSslConfiguration tls, QByteArray publisherKey,
                             Environment environment)
    : baseUrl_(std::move(baseUrl)),
      tls_(std::move(tls)),
      publisherKey_(std::move(publisherKey)),
      environment_(std::move(environment)) {}

bool UpdateService::_isNewer(const QString& version) {
    return isNewerVersion(version, QString::fromLatin1(kCurrentVersion));
}

QCoro::Task<std::optional<QJsonObject>> UpdateService::check() {
    const QNetworkRequest request = makeRequest(QUrl(baseUrl_ + "/api/version"), tls_, kCheckLimit);
    const HttpResult result = co_await httpCall(network_, request, HttpMethod::get);
    // Only a 200 with a JSON object body counts; any other status, transport failure or body gives
    // none.
    if (result.status != 200) {
        co_return std::nullopt;
    }
    const auto record = result.jsonObject();
    if (!record) {
        co_return std::nullopt;
    }
    const QJsonValue version = record->value(QLatin1String("version"));
    // A null or absent version reads as empty text for the comparison; other types drop the
    // record.
    if (!version.isString() && !version.isNull() && !version.isUndefined()) {
        co_return std::nullopt;
    }
    if (!_isNewer(version.toString())) {
        co_return std::nullopt;
    }
    co_return record;
}

QCoro::Task<QString> UpdateService::_download(const QString& url, const QString& path,
                                              const std::function<void(double)>& onProgress) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        co_return "Не удалось создать " + path + ": " + file.errorString();
    }
    const QNetworkRequest request = makeRequest(QUrl(url), tls_, kDownloadStallLimit);
    // deleteLater rather than delete, so the reply is freed from the event loop and never inside
    // one of its own signals.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        network_.get(request), [](QNetworkReply* r) { r->deleteLater(); });
    qint64 received = 0;
    bool writeFailed = false;
    bool tooLarge = false;
    const qint64 limit = environment_.maxArchiveBytes;
    // The handler captures this coroutine's locals by reference; it is disconnected right after
    // the await so no later signal reaches them.
    QObject::connect(reply.get(), &QIODevice::readyRead, reply.get(), [&] {
        const QByteArray chunk = reply->readAll();
        // The limit is checked before writing, e.g. with a 100 MiB limit, 99 MiB received and a 2
        // MiB chunk, the reply is aborted with nothing of that chunk written.
        if (received + chunk.size() > limit) {
            tooLarge = true;
            reply->abort();
            return;
        }
        if (file.write(chunk) != chunk.size()) {
            writeFailed = true;
            reply->abort();
            return;
        }
        received += chunk.size();
        const qint64 expected = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        // Progress is a fraction of Content-Length, reported only when the server sent a positive
        // length.
        if (expected > 0 && onProgress) {
            onProgress(static_cast<double>(received) / static_cast<double>(expected));
        }
    });
    co_await reply.get();
    QObject::disconnect(reply.get(), nullptr, nullptr, nullptr);
    if (tooLarge) {
        co_return QStringLiteral("Загрузка прервана: обновление больше %1 МиБ").arg(limit / (1024 * 1024));
    }
    if (writeFailed) {
        co_return "Не удалось записать " + path + ": " + file.errorString();
    }
    // A network error fails the download only when no HTTP status arrived; with a status, the
    // bytes kept are judged later by the signature check.
    if (reply->error() != QNetworkReply::NoError &&
        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 0) {
        co_return "Загрузка не удалась: " + reply->errorString();
    }
    // Data still buffered when the reply finished is read here and held to the same size limit.
    const QByteArray rest = reply->readAll();
    if (received + rest.size() > limit) {
        co_return QStringLiteral("Загрузка прервана: обновление больше %1 МиБ").arg(limit / (1024 * 1024));
    }
    if (file.write(rest) != rest.size() || !file.flush()) {
        co_return "Не удалось записать " + path + ": " + file.errorString();
    }
    file.close();
    // Empty text signals success to the caller, which tests isEmpty.
    co_return QString();
}

std::optional<QString> UpdateService::_refuseOlderRelease(const QString& sourceDir) {
    // The version record is not signed, only the archive is: the version
    // that counts is the one the publisher put inside it, or an old signed
    // archive with its known faults could be offered as new.
    QFile release(sourceDir + "/" + kReleaseFileName);
    // The release file is read only when it opens and is no larger than kMaxReleaseFileBytes; a
    // missing, oversized or unparsable file all refuse the update.
    const std::optional<QString> inner = release.open(QIODevice::ReadOnly) && release.size() <= kMaxReleaseFileBytes
                                             ? releaseFileVersion(release.readAll())
                                             : std::nullopt;
    if (!inner) {
        return QStringLiteral("Обновление отклонено: в архиве нет версии выпуска (%1)").arg(kReleaseFileName);
    }
    if (!_isNewer(*inner)) {
        return QStringLiteral("Обновление отклонено: версия в архиве %1 не новее установленной %2")
            .arg(*inner, QString::fromLatin1(kCurrentVersion));
    }
    return std::nullopt;
}

QCoro::Task<QString> UpdateService::downloadAndInstall(QString url, QString signature,
                                                       std::function<void(double)> onProgress) {
    UpdatePaths paths;
    // A fresh folder of our own (mkdtemp, mode 0700): another user of the
    // machine can neither guess its name in advance nor plant files or
    // links in it. It goes with a failed attempt; after a hand-over the
    // update script removes it.
    QTemporaryDir updateDir(environment_.tempDir + "/corvane_update_XXXXXX");
    // The template keeps the name prefix corvane_update_, which the Linux script checks before it
    // deletes the folder.
    if (!updateDir.isValid()) {
        co_return "Не удалось создать папку обновления в " + environment_.tempDir + ": " + updateDir.errorString();
    }
    paths.updateDir = updateDir.path();
    const QString archivePath = paths.updateDir + "/update.zip";
    const QString downloadError = co_await _download(url, archivePath, onProgress);
    if (!downloadError.isEmpty()) {
        co_return downloadError;
    }

    QFile archiveFile(archivePath);
    if (!archiveFile.open(QIODevice::ReadOnly)) {
        co_return "Не удалось прочитать " + archivePath + ": " + archiveFile.errorString();
    }
    // The whole archive is read into memory once; the same bytes are verified and then extracted,
    // so nothing can change between the two steps.
    const QByteArray archive = archiveFile.readAll();
    archiveFile.close();
    // Nothing from the archive is unpacked, let alone run, unless the
    // publisher signed exactly these bytes.
    if (!verifyArchiveSignature(archive, signature, publisherKey_)) {
        co_return QString("Подпись обновления неверна");
    }

    const QString extractDir = paths.updateDir + "/extract";
    if (const auto error = extractZip(archive, extractDir)) {
        co_return *error;
    }
    const QString nested = extractDir + "/Corvane";
    // Archives that wrap their files in a top folder named Corvane are copied from inside it;
    // otherwise the extraction root is the source.
    paths.sourceDir = QFileInfo(nested).isDir() ? nested : extractDir;
    if (const auto refusal = _refuseOlderRelease(paths.sourceDir)) {
        co_return *refusal;
    }
    paths.installDir = environment_.installDir;

    if (environment_.stopHostService) {
        // The host service is stopped only when a stop action is set.
        co_await environment_.stopHostService();
    }
    if (const auto error = writeUpdateScript(paths)) {
        co_return *error;
    }
    // Auto-removal is turned off before launch so the folder outlives this process for the
    // detached script, and turned back on if the launch fails so the QTemporaryDir removes it on
    // return.
    updateDir.setAutoRemove(false);
    if (!launchUpdateScript(paths, environment_.waitPid)) {
        updateDir.setAutoRemove(true);
        co_return QString("Не удалось запустить скрипт обновления");
    }
    // The exit is requested before returning; the empty result still reaches the awaiting caller.
    environment_.exitApp(0);
    co_return QString();
}

}  // namespace corvane
