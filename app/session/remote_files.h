// The controller's operations on the host's file system over the "data"
// channel, and the host's answers: listings ("ls" → "lsr"), a file asked for
// ("get", answered by sending it), delete and rename ("rm", "mv" → "opr").
// Requests carry an ID ("rid") so that answers find their caller in any
// order; unanswered ones end after their time limit. A controller ignores
// the host-side requests. Main thread only.
#pragma once

#include "app/session/one_shot.h"
#include "app/session/session_log.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <map>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace corvane {

class DataProtocol;
class FileTransfer;
class SessionTimers;

class RemoteFiles : public QObject {
public:
    RemoteFiles(bool isHost, DataProtocol& data, SessionTimers& timers, FileTransfer& transfer, SessionLog log);

    // The host's listing record of the folder (none: its drives); after 15 s
    // without answer {"path", "drives": [], "entries": [], "error": "timeout"}.
    QCoro::Task<QJsonObject> listRemote(std::optional<QString> path);
    // Asks the host to send the file at path, saved here at dest; true when it
    // arrived whole.
    QCoro::Task<bool> getRemote(QString path, QString dest);
    // Whether the host did it; false after 30 s without answer.
    QCoro::Task<bool> deleteRemote(QString path);
    QCoro::Task<bool> renameRemote(QString from, QString to);

private:
    using Waiters = std::map<qint64, std::unique_ptr<OneShot<QJsonObject>>>;
    QCoro::Task<bool> _op(QJsonObject message);
    QCoro::Task<std::optional<QJsonObject>> _ask(Waiters& waiters, QJsonObject message, std::chrono::milliseconds limit);
    static void _answer(Waiters& waiters, const QJsonObject& message);
    void _registerHost();

    DataProtocol& data_;
    SessionTimers& timers_;
    FileTransfer& transfer_;
    const SessionLog log_;
    qint64 requestCounter_ = 0;
    Waiters listings_;
    Waiters operations_;
};

}  // namespace corvane
