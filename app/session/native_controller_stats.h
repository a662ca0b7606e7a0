// The controller's once-a-second view of the own video path: the
// `nativeStats` text, the "vrx" report for the host's bitrate adaptation,
// whether to ask for a key frame, and now and then a log line. The session
// counts received bytes and accepted frames here and finishes each tick with
// the decoder's figures; at the end of the playback a summary line tells what
// the whole of it showed. UI thread only.
#pragma once

#include "app/session/session_timers.h"

#include <QSize>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace corvane {

// What the plug-in's `stats` says about the decoder.
struct DecoderFigures {
    double decodeMs = 0;                  // "decodeMs", 0 when absent
    std::optional<qint64> decodedFrames;  // "decodedFrames"
};

struct PlaybackTick {
    QString nativeStats;
    bool requestKeyframe = false;  // call `_requestKeyframe`
    int got = 0;                   // "vrx" "got"
    int lost = 0;                  // "vrx" "lost"
    std::optional<QString> log;
};

class NativeControllerStats {
public:
    using Clock = std::function<SteadyTime()>;

    // Without a key frame, one is asked for every second for this long.
    static constexpr std::chrono::seconds kKeyframeWait{60};
    static constexpr std::chrono::seconds kLogInterval{30};

    // An empty clock means the steady clock.
    explicit NativeControllerStats(Clock clock = {});

    // Playback start: zero the counters and note the times.
    void restart();
    // One binary message on the "video" channel.
    void addBytes(qsizetype bytes);
    // One frame the decoder accepted.
    void addDecoded();

    // Seconds since the last tick; none when no time has passed.
    std::optional<double> secondsSinceTick() const;
    // Zeroes the counters and notes the time. `lostFrames` is the assembler's
    // total; `connectionPath` the text of the network path (may be empty).
    PlaybackTick finishTick(double seconds, const DecoderFigures& decoder, std::optional<QSize> size,
                            int lostFrames, bool gotKeyFrame, const QString& connectionPath);

    // A key frame was reassembled; `lostFrames` is the assembler's total.
    // One that follows lost frames is a recovery: the picture is whole again.
    void addKeyFrame(int lostFrames);
    // The line logged when the playback ends: what the whole playback
    // showed, up to the last tick, so that one session can be compared with
    // another (a congested or lossy link shows in the frame rate, the losses
    // and the recoveries).
    QString summaryLine(int lostFrames) const;

private:
    Clock clock_;
    SteadyTime playbackStart_{};
    SteadyTime lastTick_{};
    SteadyTime lastLog_{};
    qint64 bytes_ = 0;
    int decoded_ = 0;
    qint64 previousDecoded_ = 0;
    int reportedLost_ = 0;
    qint64 totalFrames_ = 0;
    int keyFrames_ = 0;
    int recoveries_ = 0;
    int lostAtLastKeyFrame_ = 0;
};

}  // namespace corvane
