/*
 * Gathers the controller's per-second figures for own-path playback. The session calls addBytes
 * and addDecoded as data arrive, secondsSinceTick for the tick length, and then finishTick.
 * finishTick builds the status text and the got/lost report and zeroes the per-tick counters.
 * addKeyFrame and summaryLine keep totals for the whole playback since restart.
 */
#include "app/session/native_controller_stats.h"

#include <utility>

namespace corvane {

NativeControllerStats::NativeControllerStats(Clock clock) : clock_(steadyClockOr(std::move(clock))) {
    restart();
}

void NativeControllerStats::restart() {
    bytes_ = 0;
    decoded_ = 0;
    previousDecoded_ = 0;
    reportedLost_ = 0;
    totalFrames_ = 0;
    keyFrames_ = 0;
    recoveries_ = 0;
    lostAtLastKeyFrame_ = 0;
    // All three times start at the same instant, so the first log line waits 30 s and the
    // key-frame window opens now.
    playbackStart_ = lastTick_ = lastLog_ = clock_();
}

void NativeControllerStats::addBytes(qsizetype bytes) {
    bytes_ += bytes;
}

void NativeControllerStats::addDecoded() {
    ++decoded_;
}

std::optional<double> NativeControllerStats::secondsSinceTick() const { return secondsPassed(lastTick_, clock_()); }

PlaybackTick NativeControllerStats::finishTick(double seconds, const DecoderFigures& decoder,
                                               std::optional<QSize> size, int lostFrames, bool gotKeyFrame,
                                               const QString& connectionPath) {
    const SteadyTime now = clock_();
    // The decoder's cumulative count, when given, wins over the session's own count. Frames are
    // its difference from the previous tick, so 300 then 330 gives 30.
    qint64 frames = decoded_;
    if (decoder.decodedFrames) {
        frames = *decoder.decodedFrames - previousDecoded_;
        previousDecoded_ = *decoder.decodedFrames;
    }

    PlaybackTick tick;
    tick.nativeStats = QStringLiteral("H.264");
    if (size) {
        tick.nativeStats += QLatin1Char(' ') + QString::number(size->width()) + QStringLiteral("×") +
                            QString::number(size->height());
    }
    // The rate is bytes × 8 over the tick. For example, 1,250,000 bytes in 1 s shows 10.0 Mbit/s.
    tick.nativeStats += QLatin1Char(' ') + QString::number(frames / seconds, 'f', 0) + QStringLiteral(" fps ") +
                        QString::number(bytes_ * 8 / seconds / 1e6, 'f', 1) + QStringLiteral(" Мбит/с, декодер ") +
                        QString::number(decoder.decodeMs, 'f', 1) + QStringLiteral(" мс");
    if (lostFrames > 0) {
        tick.nativeStats += QStringLiteral(", потеряно ") + QString::number(lostFrames);
    }
    tick.nativeStats += connectionPath;

    // Once a key frame has arrived, one is requested only on a tick with no frames. Before that,
    // one is requested on every tick in the first 60 s after restart.
    tick.requestKeyframe = gotKeyFrame ? frames == 0 : now - playbackStart_ < kKeyframeWait;
    tick.got = static_cast<int>(frames);
    // lost is the growth of the assembler's total since the last tick, so totals 3 then 7 report
    // 4.
    tick.lost = lostFrames - reportedLost_;
    reportedLost_ = lostFrames;

    if (now - lastLog_ >= kLogInterval) {
        lastLog_ = now;
        tick.log = QStringLiteral("Видео: ") + tick.nativeStats;
    }

    totalFrames_ += frames;
    bytes_ = 0;
    decoded_ = 0;
    lastTick_ = now;
    return tick;
}

// A key frame is a recovery only if the lost total grew since the previous key frame. With totals
// 0, 2, 2, only the second counts.
void NativeControllerStats::addKeyFrame(int lostFrames) {
    ++keyFrames_;
    if (lostFrames > lostAtLastKeyFrame_) {
        ++recoveries_;
    }
    lostAtLastKeyFrame_ = lostFrames;
}

QString NativeControllerStats::summaryLine(int lostFrames) const {
    // Time runs up to the last tick, not now. Before any tick it is 0, and the rate reads 0.
    const double seconds = std::chrono::duration<double>(lastTick_ - playbackStart_).count();
    const double fps = seconds > 0 ? static_cast<double>(totalFrames_) / seconds : 0;
    return QStringLiteral("Видео: итог за ") + QString::number(seconds, 'f', 0) + QStringLiteral(" с — кадров ") +
           QString::number(totalFrames_) + QStringLiteral(" (") + QString::number(fps, 'f', 1) +
           QStringLiteral(" fps), потеряно ") + QString::number(lostFrames) + QStringLiteral(", ключевых кадров ") +
           QString::number(keyFrames_) + QStringLiteral(", из них после потерь ") + QString::number(recoveries_);
}

}  // namespace corvane
