/*
 * Pairs each outgoing request with a OneShot waiter. The waiter is stored under a rising request
 * ID in one of two maps: listings or operations. The "lsr"/"opr" handlers release the waiter whose
 * ID matches, and the asking coroutine erases it once its wait ends. On the host, requests are
 * served at once from the local file system and answered with the request's rid echoed back; "get"
 * is answered by starting a file transfer instead of a message. On the controller side, a
 * timed-out wait becomes an error record or false.
 */
#include "app/session/remote_files.h"

#include "app/host/local_fs.h"
#include "app/session/data_protocol.h"
#include "app/session/file_transfer.h"
#include "app/session/message_fields.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QPointer>

// Every awaited task and its arguments live in named variables: g++ 12
// destroys the temporaries of a co_await expression twice when the awaited
// coroutine finishes during the resume.

namespace corvane {
namespace {

using namespace std::chrono_literals;

// How long each kind of request waits for an answer: listings, delete/rename, and a whole file
// download.
constexpr auto kListingWait = 15s;
constexpr auto kOperationWait = 30s;
constexpr auto kDownloadWait = 3600s;

bool removePath(const QString& path) {
    const QFileInfo info(path);
    // Only a real directory is removed with its contents. A symlink, even one to a directory, goes
    // to QFile::remove rather than a recursive delete through it.
    if (info.isDir() && !info.isSymLink()) {
        return QDir(path).removeRecursively();
    }
    return QFile::remove(path);
}

bool renamePath(const QString& from, const QString& to) {
    if (QFileInfo(from).isDir()) {
        return QDir().rename(from, to);
    }
    return QFile::rename(from, to);
}

}  // namespace

RemoteFiles::RemoteFiles(bool isHost, DataProtocol& data, SessionTimers& timers, FileTransfer& transfer, SessionLog log)
    : data_(data), timers_(timers), transfer_(transfer), log_(std::move(log)) {
    // Answers are registered on both sides; they only find waiters on the side that asked.
    data_.on(QStringLiteral("lsr"), [this](const QJsonObject& m) { _answer(listings_, m); });
    data_.on(QStringLiteral("opr"), [this](const QJsonObject& m) { _answer(operations_, m); });
    if (isHost) {
        _registerHost();
    }
}

void RemoteFiles::_registerHost() {
    data_.on(QStringLiteral("ls"), [this](const QJsonObject& m) {
        QJsonObject answer = listLocalFs(readText(m, QStringLiteral("path")));
        answer.insert(QStringLiteral("t"), QStringLiteral("lsr"));
        // The rid is copied exactly as received, so the asker's readInt matches it against its own
        // key.
        answer.insert(QStringLiteral("rid"), m.value(QStringLiteral("rid")));
        data_.send(answer);
    });
    const auto answerOp = [this](const QJsonObject& m, bool ok) {
        data_.send({{QStringLiteral("t"), QStringLiteral("opr")},
                    {QStringLiteral("rid"), m.value(QStringLiteral("rid"))},
                    {QStringLiteral("ok"), ok}});
    };
    data_.on(QStringLiteral("rm"), [answerOp](const QJsonObject& m) {
        const std::optional<QString> path = readText(m, QStringLiteral("path"));
        // A missing or empty path answers ok false without touching the file system.
        answerOp(m, path && !path->isEmpty() && removePath(*path));
    });
    data_.on(QStringLiteral("mv"), [answerOp](const QJsonObject& m) {
        const std::optional<QString> from = readText(m, QStringLiteral("from"));
        const std::optional<QString> to = readText(m, QStringLiteral("to"));
        answerOp(m, from && to && !from->isEmpty() && !to->isEmpty() && renamePath(*from, *to));
    });
    data_.on(QStringLiteral("get"), [this](const QJsonObject& m) {
        const std::optional<QString> path = readText(m, QStringLiteral("path"));
        // A "get" without a path gets no reply at all. The asker's wait then ends only by its own
        // limit.
        if (!path) {
            return;
        }
        // The transfer task is not awaited; the arriving file is the answer. A missing "dest" is
        // sent on as an empty string.
        auto sending = transfer_.sendFile(*path, readText(m, QStringLiteral("dest")).value_or(QString()));
        static_cast<void>(sending);
    });
}

void RemoteFiles::_answer(Waiters& waiters, const QJsonObject& message) {
    const std::optional<qint64> rid = readInt(message, QStringLiteral("rid"));
    // A missing rid, or one whose waiter has already ended and been erased, is dropped silently.
    const auto waiter = rid ? waiters.find(*rid) : waiters.end();
    if (waiter != waiters.end()) {
        waiter->second->release(message);
    }
}

QCoro::Task<std::optional<QJsonObject>> RemoteFiles::_ask(Waiters& waiters, QJsonObject message,
                                                          std::chrono::milliseconds limit) {
    QPointer<RemoteFiles> self(this);
    // Pre-increment, so the first rid is 1. Both maps share one counter, so listing and operation
    // IDs never collide.
    const qint64 rid = ++requestCounter_;
    auto& waiter = waiters[rid];
    waiter = std::make_unique<OneShot<QJsonObject>>();
    // The waiter is armed before the request goes out, so any answer finds it ready to release.
    auto answer = waiter->arm(timers_, limit);
    message.insert(QStringLiteral("rid"), rid);
    data_.send(message);
    std::optional<QJsonObject> result = co_await answer;
    // If the session died during the wait, its maps died with it and must not be touched.
    if (!self) {
        co_return std::nullopt;
    }
    // Erased after either ending, so a late answer for this rid finds nothing and is ignored.
    waiters.erase(rid);
    co_return result;
}

QCoro::Task<QJsonObject> RemoteFiles::listRemote(std::optional<QString> path) {
    // No path is sent as JSON null; the header describes this as asking for the host's drives.
    const QJsonValue requested = path ? QJsonValue(*path) : QJsonValue(QJsonValue::Null);
    auto asking = _ask(listings_, {{QStringLiteral("t"), QStringLiteral("ls")}, {QStringLiteral("path"), requested}},
                       kListingWait);
    const std::optional<QJsonObject> answer = co_await asking;
    if (answer) {
        co_return *answer;
    }
    // A timeout gives a record shaped like a real listing, so callers read the same fields either
    // way.
    co_return QJsonObject{{QStringLiteral("path"), requested},
                          {QStringLiteral("drives"), QJsonArray()},
                          {QStringLiteral("entries"), QJsonArray()},
                          {QStringLiteral("error"), QStringLiteral("timeout")}};
}

QCoro::Task<bool> RemoteFiles::getRemote(QString path, QString dest) {
    // The expectation is registered before "get" is sent, so a quickly arriving file still finds
    // it. A transfer that never completes counts as false after an hour.
    auto arrived = transfer_.expectFile(dest, kDownloadWait);
    data_.send({{QStringLiteral("t"), QStringLiteral("get")}, {QStringLiteral("path"), path}, {QStringLiteral("dest"), dest}});
    const std::optional<bool> whole = co_await arrived;
    co_return whole.value_or(false);
}

QCoro::Task<bool> RemoteFiles::deleteRemote(QString path) {
    auto deleting = _op({{QStringLiteral("t"), QStringLiteral("rm")}, {QStringLiteral("path"), path}});
    co_return co_await deleting;
}

QCoro::Task<bool> RemoteFiles::renameRemote(QString from, QString to) {
    auto renaming = _op({{QStringLiteral("t"), QStringLiteral("mv")}, {QStringLiteral("from"), from}, {QStringLiteral("to"), to}});
    co_return co_await renaming;
}

QCoro::Task<bool> RemoteFiles::_op(QJsonObject message) {
    auto asking = _ask(operations_, std::move(message), kOperationWait);
    const std::optional<QJsonObject> answer = co_await asking;
    // A timeout gives false; otherwise the host's "ok" field decides.
    co_return answer && readBool(*answer, QStringLiteral("ok"));
}

}  // namespace corvane
