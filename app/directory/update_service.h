// Finds out whether a newer version is published ("/api/version") and
// installs it: download, verify the publisher's signature, unpack, stop the
// host service, hand over to a script, exit. Main thread only.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QString>
#include <QCoroTask>
#include <chrono>
#include <functional>
#include <optional>

namespace corvane {

class UpdateService {
public:
    static constexpr qint64 kMaxArchiveBytes = 512LL * 1024 * 1024;
    // Inside the signed archive, beside the application's files:
    // {"version": "1.0.59"}. An archive whose version there is not newer
    // than the running one is refused (no rollback to a signed old release).
    static constexpr const char* kReleaseFileName = "corvane-release.json";
    static constexpr qint64 kMaxReleaseFileBytes = 4096;

    // What an installation run touches outside the network; tests replace it.
    struct Environment {
        QString tempDir;     // where the update folder is made
        QString installDir;  // the folder of the running executable
        std::function<QCoro::Task<>()> stopHostService;
        std::function<void(int code)> exitApp;
        qint64 waitPid = 0;  // the script waits for this process to end (0: no wait)
        // A larger download is cut off: the archive is held in memory to be verified.
        qint64 maxArchiveBytes = kMaxArchiveBytes;

        static Environment ofThisProcess();
    };

    UpdateService(QString baseUrl, QSslConfiguration tls, QByteArray publisherKey);
    // For tests only.
    UpdateService(QString baseUrl, QSslConfiguration tls, QByteArray publisherKey,
                  Environment environment);

    // The version record when a newer version is published; none otherwise,
    // also on every failure.
    QCoro::Task<std::optional<QJsonObject>> check();
    // On success the script has been started and the application told to
    // exit (empty result); otherwise the result is the error, and the
    // installation is untouched.
    // `signature` is the record's "sig".
    QCoro::Task<QString> downloadAndInstall(QString url, QString signature,
                                            std::function<void(double)> onProgress);

    static bool _isNewer(const QString& version);

    static constexpr std::chrono::milliseconds kCheckLimit{8'000};
    // Without data for this long the download gives up.
    static constexpr std::chrono::milliseconds kDownloadStallLimit{60'000};

private:
    QCoro::Task<QString> _download(const QString& url, const QString& path,
                                   const std::function<void(double)>& onProgress);
    // The refusal when the unpacked release is not newer than this one.
    static std::optional<QString> _refuseOlderRelease(const QString& sourceDir);

    QString baseUrl_;
    QSslConfiguration tls_;
    QByteArray publisherKey_;
    Environment environment_;
    QNetworkAccessManager network_;
};

}  // namespace corvane
