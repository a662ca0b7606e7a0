// What the controller's frame handler on the own video path tells the log:
// the first key frame, the make-up of the first two frames, pauses between
// accepted frames and changes of the decoded picture size. The session hands
// each reassembled frame to the decoder itself and reports back here.
// UI thread only.
#pragma once

#include "app/session/session_timers.h"

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

namespace corvane {

// NAL unit types of an Annex B access unit: the low 5 bits of the byte after
// each start code (00 00 01, also inside 00 00 00 01), at most `limit` of them.
QList<int> nalUnitTypes(const QByteArray& frame, int limit = 12);

class NativeFrameNotes {
public:
    using Clock = std::function<SteadyTime()>;

    static constexpr std::chrono::milliseconds kPause{200};

    // An empty clock means the steady clock.
    explicit NativeFrameNotes(Clock clock = {});

    // Playback start: no key frame yet, no frame seen, the submit time noted.
    void restart();

    // A reassembled frame, before it goes to the decoder: the lines to log.
    QStringList frameArrived(const QByteArray& frame, bool key);
    // The decoder accepted a frame whose submit began at `submitStart`: the
    // pause line when the previous accepted frame lies more than 200 ms back.
    std::optional<QString> frameAccepted(SteadyTime submitStart, qsizetype frameBytes);
    // The decoder's picture size: a line when it is known and new.
    std::optional<QString> decodedSize(const QSize& size);

    bool gotKeyFrame() const { return gotKeyFrame_; }
    std::optional<QSize> nativeSize() const { return nativeSize_; }

private:
    Clock clock_;
    bool gotKeyFrame_ = false;
    int framesSeen_ = 0;
    SteadyTime lastAccepted_{};
    std::optional<QSize> nativeSize_;
};

}  // namespace corvane
