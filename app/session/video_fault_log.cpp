/*
 * Rate-limits fault lines: a report within kInterval of the last written line is only counted, and
 * the next written line carries that count.
 */
#include "app/session/video_fault_log.h"

#include <utility>

namespace corvane {

VideoFaultLog::VideoFaultLog(Log log, Clock clock) : log_(std::move(log)), clock_(steadyClockOr(std::move(clock))) {}

void VideoFaultLog::report(const QString& reason) {
    const SteadyTime now = clock_();
    // The first report always writes, since lastLine_ starts empty.
    if (lastLine_ && now - *lastLine_ < kInterval) {
        ++unmentioned_;
        return;
    }
    lastLine_ = now;
    QString line = QStringLiteral("Видео: отброшены неверные данные партнёра (") + reason + QLatin1Char(')');
    if (unmentioned_ > 0) {
        line += QStringLiteral(", ещё таких с прошлой записи: ") + QString::number(unmentioned_);
    }
    // The count resets even when no log function is set.
    unmentioned_ = 0;
    if (log_) {
        log_(line);
    }
}

}  // namespace corvane
