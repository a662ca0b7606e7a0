/*
 * Turns the controller's frame events into log lines: the first key frame after a restart, the NAL
 * unit types of the first two frames, gaps of more than kPause between frames the decoder
 * accepted, and each new decoded picture size. The four fields hold the state behind these lines,
 * and restart() resets all of them; the constructor calls it as well. Every time comes from the
 * injected clock.
 */
#include "app/session/native_frame_notes.h"

#include <utility>

namespace corvane {

namespace {

// frameArrived describes only this many frames after each restart.
constexpr int kDescribedFrames = 2;

qint64 millisecondsBetween(SteadyTime from, SteadyTime to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

}  // namespace

// An empty frame or one without a start code gives an empty list.
QList<int> nalUnitTypes(const QByteArray& frame, int limit) {
    QList<int> types;
    const qsizetype size = frame.size();
    // The bound i + 3 < size ensures that the type byte after a start code exists. For 00 00 00 01
    // 65 the match is found at i = 1, so a four-byte start code is caught through its last three
    // bytes.
    for (qsizetype i = 0; i + 3 < size && types.size() < limit; ++i) {
        if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1) {
            // 0x65 & 0x1f gives type 5.
            types.append(static_cast<uchar>(frame[i + 3]) & 0x1f);
            // Together with ++i, the scan resumes at the type byte, so the start code's own bytes
            // are not scanned again.
            i += 2;
        }
    }
    return types;
}

// Because restart() runs here, the first accepted frame's pause is measured from construction.
NativeFrameNotes::NativeFrameNotes(Clock clock) : clock_(steadyClockOr(std::move(clock))) {
    restart();
}

void NativeFrameNotes::restart() {
    gotKeyFrame_ = false;
    framesSeen_ = 0;
    lastAccepted_ = clock_();
    nativeSize_.reset();
}

QStringList NativeFrameNotes::frameArrived(const QByteArray& frame, bool key) {
    QStringList lines;
    // Only the first key frame after a restart is logged.
    if (key && !gotKeyFrame_) {
        gotKeyFrame_ = true;
        lines.append(QStringLiteral("Видео: пришёл ключевой кадр — картинка есть с чего начать"));
    }
    // framesSeen_ stops at kDescribedFrames, so it cannot grow without bound.
    if (framesSeen_ < kDescribedFrames) {
        ++framesSeen_;
        QStringList types;
        for (const int type : nalUnitTypes(frame)) {
            types.append(QString::number(type));
        }
        lines.append(QStringLiteral("Видео: первый кадр ") + QString::number(frame.size()) +
                     QStringLiteral(" Б, ключевой: ") + (key ? QStringLiteral("true") : QStringLiteral("false")) +
                     QStringLiteral(", блоки: [") + types.join(QStringLiteral(", ")) + QLatin1Char(']'));
    }
    return lines;
}

std::optional<QString> NativeFrameNotes::frameAccepted(SteadyTime submitStart, qsizetype frameBytes) {
    const SteadyTime now = clock_();
    // The exchange makes this frame the base for the next one before the comparison. Example:
    // previous 1000 ms, now 1350 ms, submitStart 1300 ms gives a pause of 350 ms and 50 ms of
    // decoding. A gap of exactly 200 ms gives no line.
    const SteadyTime previous = std::exchange(lastAccepted_, now);
    if (now - previous <= kPause) {
        return std::nullopt;
    }
    return QStringLiteral("Видео: пауза ") + QString::number(millisecondsBetween(previous, now)) +
           QStringLiteral(" мс на приёме (само декодирование ") +
           QString::number(millisecondsBetween(submitStart, now)) + QStringLiteral(" мс, кадр ") +
           QString::number(frameBytes) + QStringLiteral(" Б)");
}

std::optional<QString> NativeFrameNotes::decodedSize(const QSize& size) {
    // An empty size has a zero or negative side. A size equal to the stored one also returns
    // nothing, so each size is reported once until a restart.
    if (size.isEmpty() || size == nativeSize_) {
        return std::nullopt;
    }
    nativeSize_ = size;
    return QStringLiteral("Видео: размер кадра ") + QString::number(size.width()) + QStringLiteral("×") +
           QString::number(size.height());
}

}  // namespace corvane
