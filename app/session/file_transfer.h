// A session's file transfer: one sender and one receiver on the "data"
// channel, their messages ("fo", "rs", binary chunks, "ack", "fe", "fa",
// "cancel"), cancelling from either side and the shared progress. Where a
// received file may go: the downloads folder, or the partner's "dest" when
// this side honours it (a host always, except inside the application's own
// data folder; a controller only for the file it asked for). Main thread only.
#pragma once

#include "app/session/file_receiver.h"
#include "app/session/file_sender.h"
#include "app/session/one_shot.h"
#include "app/session/session_log.h"
#include "app/session/transfer_progress.h"

#include <QString>
#include <chrono>
#include <functional>

#include <qcoro/qcorotask.h>

namespace corvane {

class DataProtocol;
class SessionTimers;

class FileTransfer {
public:
    FileTransfer(bool isHost, DataProtocol& data, SessionTimers& timers, SessionLog log,
                 std::function<void(const QString&, const QString&)> fileReceived);

    QCoro::Task<rtc::Status> sendFile(QString path, QString dest);
    // Cancels the running transfer here and tells the partner.
    void cancelTransfer();
    // The session closed: the send stops, a receive keeps its partial file.
    void stop();

    // Controller: the next received file is the one asked for and may be
    // written to dest; the wait ends with true when it arrived whole, false
    // when the receive was aborted, none after the limit.
    OneShot<bool>::Wait expectFile(const QString& dest, std::chrono::milliseconds limit);

    TransferProgress progress;

private:
    void _cancel();
    bool _mayWriteTo(const QString& target) const;

    const bool isHost_;
    DataProtocol& data_;
    SessionTimers& timers_;
    const SessionLog log_;
    OneShot<bool> requested_;
    QString requestedDest_;
    FileSender sender_;
    FileReceiver receiver_;
};

}  // namespace corvane
