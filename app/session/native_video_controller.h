// Controller, own video path: the chunks of the host's "video" channel are put
// back together into frames and handed to the plug-in's decoder, whose texture
// the session screen shows. Once a second the figures go to the statistics
// text and the host hears what arrived ("vrx"); a missing key frame is asked
// for ("vkey", at most every 300 ms). A controller that cannot decode tells
// the host ("vfail"), which then sends over the standard path.
// Main thread only.
#pragma once

#include "app/core/observable.h"
#include "app/session/native_controller_stats.h"
#include "app/session/native_frame_notes.h"
#include "app/session/session_log.h"
#include "app/session/session_timers.h"
#include "app/session/video_assembler.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace corvane {

namespace rtc {
class DataChannel;
}

class DataProtocol;

// The session's observables of the own video path, read by the screen.
struct NativeVideoView {
    Observable<std::optional<int64_t>>& texture;
    Observable<std::optional<QSize>>& size;
    Observable<std::optional<QString>>& stats;
};

class NativeVideoController : public QObject {
public:
    static constexpr std::chrono::milliseconds kKeyframeRequestGap{300};
    static constexpr std::chrono::milliseconds kSizePoll{50};
    static constexpr int kSizePolls = 20;
    // "video" may be announced before "data" is open; the playback's first
    // messages must not be lost in between.
    static constexpr int kDataOpenPolls = 100;
    static constexpr std::chrono::seconds kStatsInterval{1};

    struct Links {
        SessionLog log;
        // A control message on the "data" channel, and whether that is open.
        std::function<void(const QJsonObject&)> send;
        std::function<bool()> dataOpen;
        // A frame arrived: the partner is alive.
        std::function<void()> activity;
        // The connection's path text (may be empty), appended to the statistics.
        std::function<QCoro::Task<QString>()> connectionPath;
        // The `showRemoteCursor` setting; null: it never changes.
        Observable<bool>* showRemoteCursor = nullptr;
    };

    NativeVideoController(SessionTimers& timers, NativeVideoView view, Links links);
    ~NativeVideoController() override;

    // `_startNativePlayback`: the host announced "video".
    QCoro::Task<void> start(rtc::DataChannel* channel);
    // Session close: the decoder goes (a failure is logged) and the texture with it.
    QCoro::Task<void> stop();

    bool active() const { return active_; }
    // The host's messages for this part ("vsize") go here from now on.
    void registerMessages(DataProtocol& data);

private:
    QCoro::Task<void> _awaitDataChannel();
    QCoro::Task<void> _awaitNativeSize();
    void _requestKeyframe();
    void _onChunk(const QByteArray& chunk);
    QCoro::Task<void> _onFrame(QByteArray frame, bool key);
    QCoro::Task<void> _tick();
    void _halt();

    SessionTimers& timers_;
    NativeVideoView view_;
    const Links links_;
    NativeControllerStats stats_;
    NativeFrameNotes notes_;
    std::unique_ptr<VideoAssembler> assembler_;
    bool active_ = false;
    bool closed_ = false;
    std::optional<QSize> hostSize_;
    std::optional<SteadyTime> lastKeyframeRequest_;
    QPointer<rtc::DataChannel> channel_;
    QMetaObject::Connection chunks_;
    std::unique_ptr<RepeatingTimer> statsTimer_;
    Subscription cursor_;
};

}  // namespace corvane
