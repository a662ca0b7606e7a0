// The host's packet sender on the own video path: turns each encoded frame
// of the plug-in into the chunks to put on the "video" channel. Non-key
// frames are skipped while the channel holds more than 256 KiB, so the queue
// never grows behind a slow link; key frames always go out, repeated as often
// as the bitrate adaptation says. The session checks that the channel is open,
// sends the chunks without waiting and counts the frame. UI thread only.
#pragma once

#include "app/session/session_timers.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace corvane {

struct SendPlan {
    bool skipped = false;      // dropped in front of a full queue (or too large to send)
    QList<QByteArray> chunks;  // in sending order, key-frame copies included
    std::optional<QString> log;
};

class NativePacketSender {
public:
    using Clock = std::function<SteadyTime()>;

    static constexpr qint64 kSkipAboveBytes = 262'144;
    static constexpr std::chrono::milliseconds kPause{200};

    // An empty clock means the steady clock.
    explicit NativePacketSender(Clock clock = {});

    // One packet of the plug-in; `bufferedAmount` is the video channel's queue
    // in bytes, `keyFrameCopies` how often a key frame goes out (1..3).
    SendPlan plan(const QByteArray& frame, bool key, qint64 bufferedAmount, int keyFrameCopies);

private:
    Clock clock_;
    uint32_t seq_ = 0;
    std::optional<SteadyTime> lastSent_;
};

}  // namespace corvane
