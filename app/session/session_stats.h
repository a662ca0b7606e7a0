// The statistics texts of the standard video path, read from the
// connection's statistics: the controller's receive line, the host's send
// line (sent to the controller once a second while it asks, "sres") and the
// connection's network path. None of them disturbs the session: without a
// connection or on any error they are empty. Main thread only.
#pragma once

#include "app/session/session_log.h"
#include "app/session/session_timers.h"
#include "app/session/stats_text.h"
#include "webrtc/rtc_types.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace corvane {

namespace rtc {
class PeerConnection;
}

class SessionStats : public QObject {
public:
    static constexpr std::chrono::seconds kHostStatsInterval{1};

    // `encodingLine` gives the host's encoding part; `sendHostLine` sends
    // the host's line to the controller.
    SessionStats(SessionTimers& timers, SessionLog log, std::function<QString()> encodingLine,
                 std::function<void(const QString&)> sendHostLine);

    // The connection to read (owned by the session).
    void attach(rtc::PeerConnection* pc) { pc_ = pc; }
    // Stops the host's reports for good.
    void stop();

    // Both: a line break and the path, or empty.
    QCoro::Task<QString> connectionPath();
    // Both: logs "Путь" with the path on one line, once it is known.
    void logConnectionPath();
    // Controller: the receive line; none without video.
    QCoro::Task<std::optional<QString>> videoStatsLine();
    // Host: the send line; none without video.
    QCoro::Task<std::optional<QString>> outboundStatsLine();
    // Host: the controller's "sreq": reports once a second while on.
    void setHostStats(bool on);

    // Host, own video path: while `active` says so, the report is "хост: " and
    // that path's text (nothing while it has none) instead of the send line.
    struct NativeReport {
        std::function<bool()> active;
        std::function<std::optional<QString>()> text;
    };
    void setNativeReport(NativeReport report) { nativeReport_ = std::move(report); }

private:
    // None without a connection, on error, or when this part went away
    // while the statistics were gathered.
    QCoro::Task<std::optional<rtc::StatsReport>> _report();
    QCoro::Task<void> _logConnectionPath();
    QCoro::Task<void> _sendHostLine();
    double _seconds() const;

    SessionTimers& timers_;
    SessionLog log_;
    std::function<QString()> encodingLine_;
    std::function<void(const QString&)> sendHostLine_;
    NativeReport nativeReport_;
    rtc::PeerConnection* pc_ = nullptr;
    std::unique_ptr<RepeatingTimer> hostStatsTimer_;
    bool stopped_ = false;
    RateMeter inboundRate_;
    RateMeter outboundRate_;
};

}  // namespace corvane
