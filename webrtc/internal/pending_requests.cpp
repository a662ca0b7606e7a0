#include "webrtc/internal/pending_requests.h"

#include "webrtc/internal/main_thread.h"

#include <QTimer>

namespace corvane::rtc::detail {

quint64 PendingRequests::start(const QString& what, Done done) {
    const quint64 id = nextId_++;
    waiting_.emplace(id, std::move(done));
    // The timer is not stopped by an earlier reply; it then finds nothing to do.
    QTimer::singleShot(timeoutMs_, &timers_, [this, id, what] {
        complete(id, RequestReply{QStringLiteral("%1 timed out after %2 ms").arg(what).arg(timeoutMs_), {}, {}});
    });
    return id;
}

void PendingRequests::complete(quint64 id, RequestReply reply) {
    auto it = waiting_.find(id);
    if (it == waiting_.end()) {
        return;
    }
    Done done = std::move(it->second);
    waiting_.erase(it);
    done(std::move(reply));
}

void PendingRequests::failAll(const QString& error) {
    std::map<quint64, Done> failed;
    failed.swap(waiting_);
    for (auto& [id, done] : failed) {
        finishLater(std::move(done), error);
    }
}

void PendingRequests::finishLater(Done done, QString error) {
    postToMain([done = std::move(done), error = std::move(error)] { done(RequestReply{error, {}, {}}); });
}

}  // namespace corvane::rtc::detail
