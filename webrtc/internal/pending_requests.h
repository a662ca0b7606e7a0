// Operations of a peer connection that wait for webrtcbin. Main thread only.
#pragma once

#include "webrtc/rtc_types.h"

#include <QObject>
#include <functional>
#include <map>

namespace corvane::rtc::detail {

// What a finished request produced (an error, or the value of its kind).
struct RequestReply {
    QString error;
    SessionDescription description;
    StatsReport stats;
};

// Each request is completed exactly once: by its reply, by its time limit
// ("<what> timed out after <n> ms") or by failAll(). Completion is always
// asynchronous to start(), as CallbackAwaitable expects.
class PendingRequests {
public:
    using Done = std::function<void(RequestReply)>;

    explicit PendingRequests(int timeoutMs) : timeoutMs_(timeoutMs) {}

    // Returns the id that complete() takes.
    quint64 start(const QString& what, Done done);
    // Ignored when the request timed out or was failed already.
    void complete(quint64 id, RequestReply reply);
    // Fails every waiting request with `error` on the next turn of the loop.
    void failAll(const QString& error);

    // Completes `done` with `error` (empty for success) on the next turn of
    // the event loop, for operations that need not wait for webrtcbin.
    static void finishLater(Done done, QString error);

private:
    int timeoutMs_;
    std::map<quint64, Done> waiting_;
    quint64 nextId_ = 1;
    // Context of the time-limit timers: they end with this object.
    QObject timers_;
};

}  // namespace corvane::rtc::detail
