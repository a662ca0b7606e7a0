/*
 * Connects one FileSender and one FileReceiver to the data protocol's message types and binary
 * messages, with one shared progress object, and decides where received files may be written.
 * requested_ links a controller's expectFile wait to the receiver: the receiver's ended hook
 * releases it with the outcome, and any cancel releases it with false. The handlers are registered
 * in the constructor, so messages reach the members as soon as the object exists.
 */
#include "app/session/file_transfer.h"

#include "app/core/data_paths.h"
#include "app/session/data_protocol.h"
#include "app/session/message_fields.h"
#include "app/session/transfer_files.h"

namespace corvane {

// progress is declared before sender_ and receiver_, so it is built before they take references to
// it.
FileTransfer::FileTransfer(bool isHost, DataProtocol& data, SessionTimers& timers, SessionLog log,
                           std::function<void(const QString&, const QString&)> fileReceived)
    : progress(timers),
      isHost_(isHost),
      data_(data),
      timers_(timers),
      log_(log),
      sender_(data, progress, timers, log),
      receiver_(data, progress, log,
                FileReceiver::Hooks{[this](const QString& target) { return _mayWriteTo(target); },
                                    [this](bool whole) { requested_.release(whole); }, std::move(fileReceived)}) {
    // The task that begin returns is not kept; begin checks its own lifetime after each wait.
    data_.on(QStringLiteral("fo"), [this](const QJsonObject& m) { receiver_.begin(m); });
    data_.onBinary([this](const QByteArray& bytes) { receiver_.onBytes(bytes); });
    data_.on(QStringLiteral("fe"), [this](const QJsonObject& m) { receiver_.finish(m); });
    data_.on(QStringLiteral("rs"), [this](const QJsonObject& m) { sender_.onResume(m); });
    data_.on(QStringLiteral("ack"), [this](const QJsonObject& m) {
        // An "ack" without a numeric "n" is ignored.
        if (const std::optional<qint64> n = readInt(m, QStringLiteral("n"))) {
            sender_.onAck(*n);
        }
    });
    data_.on(QStringLiteral("fa"), [this](const QJsonObject&) { sender_.onFinished(); });
    // A cancel from the partner is not echoed back, while cancelTransfer sends one.
    data_.on(QStringLiteral("cancel"), [this](const QJsonObject&) { _cancel(); });
}

QCoro::Task<rtc::Status> FileTransfer::sendFile(QString path, QString dest) {
    return sender_.sendFile(std::move(path), std::move(dest));
}

void FileTransfer::cancelTransfer() {
    data_.send({{QStringLiteral("t"), QStringLiteral("cancel")}});
    _cancel();
}

void FileTransfer::stop() { _cancel(); }

void FileTransfer::_cancel() {
    sender_.cancel();
    // abort runs only when a file is open or being opened, so a cancel with nothing to receive
    // neither logs nor reports an end.
    if (receiver_.receiving()) {
        receiver_.abort();
    }
    // A host that could not start the file asked for cancels before any byte.
    requested_.release(false);
}

OneShot<bool>::Wait FileTransfer::expectFile(const QString& dest, std::chrono::milliseconds limit) {
    requestedDest_ = localPathOf(dest);
    return requested_.arm(timers_, limit);
}

bool FileTransfer::_mayWriteTo(const QString& target) const {
    if (isHost_) {
        // The controller operates this machine anyway, but the application's
        // own files (settings, tokens, client ID) are not for a partner to replace.
        return !isInsideFolder(target, paths::dataDir());
    }
    // A controller writes only to the exact local path it expects, and only while that wait is
    // armed.
    return requested_.armed() && target == requestedDest_;
}

}  // namespace corvane
