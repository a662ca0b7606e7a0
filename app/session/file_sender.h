// The sending half of a session's file transfer: "fo", the wait for "rs",
// 64 KiB binary chunks with at most 8 MiB unacknowledged, "fe" and the wait
// for "fa". A resume is trusted only after the receiver's hash of its partial
// file matched ours (a receiver that sends no hash is trusted as before); on
// a mismatch the file is announced again with "restart" and sent from 0.
// Main thread only; every wait yields to the event loop.
#pragma once

#include "app/session/one_shot.h"
#include "app/session/session_log.h"
#include "app/session/session_timers.h"
#include "app/session/transfer_progress.h"
#include "webrtc/rtc_types.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <variant>

#include <qcoro/qcorotask.h>

namespace corvane {

namespace rtc {
class DataChannel;
}

class DataProtocol;

class FileSender : public QObject {
public:
    FileSender(DataProtocol& data, TransferProgress& progress, SessionTimers& timers, SessionLog log);

    // Sends the local file; dest (may be empty) is the full target path on the
    // partner's side. A cancel or an unanswering partner ends it with a log
    // line; the error is for what the caller should report (read or send
    // failures, no answer).
    QCoro::Task<rtc::Status> sendFile(QString path, QString dest);
    // Stops the running send at its next step (cancel of either side, close).
    void cancel();

    // The partner's answers.
    void onResume(const QJsonObject& message) { resume_.release(message); }
    void onAck(qint64 n);
    void onFinished() { finished_.release(true); }

private:
    // Announces the file ("fo", with "restart" when asked) and waits for the
    // partner's "rs": its answer, empty when none came in time, or the status
    // the send ends with when the session went or the send was cancelled.
    QCoro::Task<std::variant<QJsonObject, rtc::Status>> _announce(QString name, qint64 size, QString dest,
                                                                  bool restart);
    QCoro::Task<bool> _channelTook();
    // Ends the send with the error and tells the partner.
    rtc::Status _abandon(const QString& error);
    rtc::Status _endCancelled();

    DataProtocol& data_;
    TransferProgress& progress_;
    SessionTimers& timers_;
    const SessionLog log_;

    bool cancelled_ = false;
    qint64 acknowledged_ = 0;
    OneShot<QJsonObject> resume_;
    OneShot<bool> ack_;
    OneShot<bool> finished_;
    // The channel drained below its low mark.
    OneShot<bool> drained_;
    QPointer<rtc::DataChannel> watched_;
    QMetaObject::Connection drainConnection_;
};

}  // namespace corvane
