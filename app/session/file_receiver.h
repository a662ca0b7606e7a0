// The receiving half of a session's file transfer: "fo" opens the target
// (resuming a partial file that is not longer than the announced size),
// answers "rs" with the offset and, for a resumed file, the SHA-256 of the
// bytes already there; binary messages are appended and acknowledged every
// 2 MiB; "fe" closes the file, checks the whole-file hash when the sender
// gave one and reports the file. An aborted receive keeps its partial file
// for the next "fo" of the same target. Main thread only.
#pragma once

#include "app/session/session_log.h"
#include "app/session/transfer_progress.h"

#include <QFile>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace corvane {

class DataProtocol;
class StreamHash;

class FileReceiver : public QObject {
public:
    struct Hooks {
        // Whether this side writes to a partner's "dest" (host: always, but
        // never into the application's own data folder; controller: only the
        // target of its pending download).
        std::function<bool(const QString& target)> mayWriteTo;
        // A receive ended: whole (true) or aborted/refused (false).
        std::function<void(bool whole)> ended;
        // A received file is complete: name, saved path.
        std::function<void(const QString&, const QString&)> fileReceived;
    };

    FileReceiver(DataProtocol& data, TransferProgress& progress, SessionLog log, Hooks hooks);
    ~FileReceiver() override;

    // "fo": begins (or restarts) a receive.
    QCoro::Task<void> begin(QJsonObject announce);
    void onBytes(const QByteArray& bytes);
    // "fe". The file's hash is checked off the main thread.
    QCoro::Task<void> finish(QJsonObject end);
    // Closes the file and keeps it for a later resume.
    void abort();
    // A file is open, or being checked before it opens.
    bool receiving() const { return sink_ != nullptr || opening_; }

private:
    void _closeSink();
    void _refuse(const QString& error);

    DataProtocol& data_;
    TransferProgress& progress_;
    const SessionLog log_;
    const Hooks hooks_;

    // Every "fo" and abort starts a new generation: a begin that was still
    // hashing a prefix gives up when it is no longer the current one.
    quint64 generation_ = 0;
    bool opening_ = false;
    std::unique_ptr<QFile> sink_;
    std::unique_ptr<StreamHash> whole_;
    QString name_;
    QString path_;
    qint64 size_ = 0;
    qint64 received_ = 0;
    qint64 lastAcknowledged_ = 0;
};

}  // namespace corvane
