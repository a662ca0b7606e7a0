/*
 * Decides per encoded frame whether it is skipped and builds the pause log line, the next sequence
 * number and the chunk list with any key-frame copies. lastSent_ and seq_ persist across calls,
 * and only frames that are sent advance them.
 */
#include "app/session/native_packet_sender.h"

#include "app/session/video_framing.h"

#include <algorithm>
#include <utility>

namespace corvane {

NativePacketSender::NativePacketSender(Clock clock) : clock_(steadyClockOr(std::move(clock))) {}

SendPlan NativePacketSender::plan(const QByteArray& frame, bool key, qint64 bufferedAmount, int keyFrameCopies) {
    SendPlan plan;
    // An oversized frame is skipped even when it is a key frame. A skipped frame leaves seq_ and
    // lastSent_ untouched, so a later pause is measured from the last frame that was sent.
    if ((bufferedAmount > kSkipAboveBytes && !key) || frame.size() > VideoFraming::kMaxFrameBytes) {
        plan.skipped = true;
        return plan;
    }
    const SteadyTime now = clock_();
    // The first frame after construction never logs, because lastSent_ is still empty.
    if (lastSent_ && now - *lastSent_ > kPause) {
        plan.log = QStringLiteral("Видео: пауза ") +
                   QString::number(std::chrono::duration_cast<std::chrono::milliseconds>(now - *lastSent_).count()) +
                   QStringLiteral(" мс между кадрами (очередь ") + QString::number(bufferedAmount) +
                   QStringLiteral(" Б)");
    }
    lastSent_ = now;
    seq_ = VideoFraming::nextSeq(seq_);

    const QList<QByteArray> series = VideoFraming::split(frame, seq_, key);
    // Example: keyFrameCopies 5 becomes 3, and the same series with the same seq_ is appended
    // three times. A non-key frame always gets one copy.
    const int copies = key ? std::clamp(keyFrameCopies, 1, 3) : 1;
    for (int i = 0; i < copies; ++i) {
        plan.chunks.append(series);
    }
    return plan;
}

}  // namespace corvane
