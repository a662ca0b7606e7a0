/*
 * Builds the controller's receive line, the host's send line and the network path text from the
 * attached connection's statistics, and sends the host's report once a second on a timer from
 * SessionTimers. Every reading goes through _report, which gives none without a connection, on
 * error, or when the object was destroyed during getStats. The rate meters keep their previous
 * byte counts between calls, so each rate compares with the call before. After stop, setHostStats
 * starts no new timer.
 */
#include "app/session/session_stats.h"

#include "webrtc/peer_connection.h"

#include <QPointer>

// Every awaited task lives in a named variable: g++ 12 destroys the
// temporaries of a co_await expression twice when the awaited coroutine
// finishes during the resume.

namespace corvane {

SessionStats::SessionStats(SessionTimers& timers, SessionLog log, std::function<QString()> encodingLine,
                           std::function<void(const QString&)> sendHostLine)
    : timers_(timers),
      log_(std::move(log)),
      encodingLine_(std::move(encodingLine)),
      sendHostLine_(std::move(sendHostLine)) {}

void SessionStats::stop() {
    stopped_ = true;
    // Dropping the handle ends the periodic callback; a send already awaiting statistics still
    // checks stopped_ before sending.
    hostStatsTimer_.reset();
}

double SessionStats::_seconds() const {
    return std::chrono::duration<double>(timers_.now().time_since_epoch()).count();
}

QCoro::Task<std::optional<rtc::StatsReport>> SessionStats::_report() {
    QPointer<SessionStats> self(this);
    if (pc_ == nullptr) {
        co_return std::nullopt;
    }
    auto reading = pc_->getStats();
    auto report = co_await reading;
    // self is checked after the await because the object may have been destroyed while getStats
    // ran, and members must not be touched then.
    if (!self || !report.ok()) {
        co_return std::nullopt;
    }
    co_return std::move(report.value);
}

QCoro::Task<QString> SessionStats::connectionPath() {
    auto reading = _report();
    const auto report = co_await reading;
    co_return report ? connectionPathText(*report) : QString();
}

void SessionStats::logConnectionPath() { _logConnectionPath(); }

QCoro::Task<void> SessionStats::_logConnectionPath() {
    QPointer<SessionStats> self(this);
    auto finding = connectionPath();
    QString path = co_await finding;
    if (self && !path.isEmpty()) {
        // A non-empty path begins with a line break, so index 0 becomes a space: "Путь" then "
        // связь: ...", all on one log line.
        path.replace(path.indexOf(QLatin1Char('\n')), 1, QLatin1Char(' '));
        log_(QStringLiteral("Путь") + path);
    }
}

QCoro::Task<std::optional<QString>> SessionStats::videoStatsLine() {
    auto reading = _report();
    const auto report = co_await reading;
    if (!report) {
        co_return std::nullopt;
    }
    co_return inboundVideoLine(*report, inboundRate_, _seconds());
}

QCoro::Task<std::optional<QString>> SessionStats::outboundStatsLine() {
    auto reading = _report();
    const auto report = co_await reading;
    if (!report) {
        co_return std::nullopt;
    }
    co_return outboundVideoLine(*report, outboundRate_, _seconds(), encodingLine_());
}

void SessionStats::setHostStats(bool on) {
    // Resetting first means repeated calls with true never leave two timers running.
    hostStatsTimer_.reset();
    if (on && !stopped_) {
        hostStatsTimer_ = timers_.every(kHostStatsInterval, [this] { _sendHostLine(); });
    }
}

QCoro::Task<void> SessionStats::_sendHostLine() {
    // While the own video path is active, its text replaces the WebRTC send line, and nothing is
    // sent while it has none.
    if (nativeReport_.active && nativeReport_.active()) {
        if (const std::optional<QString> text = nativeReport_.text()) {
            sendHostLine_(QStringLiteral("хост: ") + *text);
        }
        co_return;
    }
    QPointer<SessionStats> self(this);
    auto building = outboundStatsLine();
    const std::optional<QString> line = co_await building;
    if (self && line && !stopped_) {
        sendHostLine_(*line);
    }
}

}  // namespace corvane
