/*
 * Plays the host's own video stream. start() waits for the data channel and checks that the
 * plug-in can decode. It then sends "vinfo" and waits for the host's "vsize", creates the decoder
 * and only then becomes active and subscribes to the channel's chunks. The chunks go from _onChunk
 * through the VideoAssembler to _onFrame, which submits each frame to the plug-in and feeds notes_
 * and the view; a one-second timer runs _tick. After each await, a QPointer guards against the
 * object being destroyed and closed_ against a stop() that ran meanwhile. _halt tears down the
 * shared state for both stop() and the destructor.
 */
#include "app/session/native_video_controller.h"

#include "app/corvane_video/corvane_video.h"
#include "app/corvane_video/video_plugin_error.h"
#include "app/session/data_protocol.h"
#include "app/session/message_fields.h"
#include "app/session/plugin_figures.h"
#include "app/session/plugin_stop.h"
#include "webrtc/data_channel.h"

#include <qcoro/qcorotimer.h>

// Every awaited task lives in a named variable: g++ 12 destroys the
// temporaries of a co_await expression twice when the awaited coroutine
// finishes during the resume. For the same compiler no coroutine here lets an
// exception leave it while it has parameters.

namespace corvane {
namespace {

// Builds a control message that carries only its type under "t".
QJsonObject message(const QString& type) { return {{QStringLiteral("t"), type}}; }

}  // namespace

// stats_ and notes_ read the same clock as the timers, so their intervals match the tick timer.
NativeVideoController::NativeVideoController(SessionTimers& timers, NativeVideoView view, Links links)
    : timers_(timers),
      view_(view),
      links_(std::move(links)),
      stats_([&timers] { return timers.now(); }),
      notes_([&timers] { return timers.now(); }) {}

NativeVideoController::~NativeVideoController() {
    // _halt runs first, so no chunk or tick reaches the assembler while the decoder goes.
    _halt();
    // Dropped without stop(): the decoder must not hold its texture for nobody.
    if (view_.texture.get()) {
        [](QCoro::Task<void> destroying) -> QCoro::Task<void> {
            try {
                co_await destroying;
            } catch (const std::exception&) {
            }
        }(CorvaneVideo::destroyDecoder());
    }
}

void NativeVideoController::registerMessages(DataProtocol& data) {
    data.on(QStringLiteral("vsize"), [this](const QJsonObject& m) {
        // Missing fields become 0. Even 0×0 counts as an answer and ends _awaitNativeSize's
        // polling.
        hostSize_ = QSize(static_cast<int>(readInt(m, QStringLiteral("w")).value_or(0)),
                          static_cast<int>(readInt(m, QStringLiteral("h")).value_or(0)));
    });
}

QCoro::Task<void> NativeVideoController::start(rtc::DataChannel* channel) {
    QPointer<NativeVideoController> self(this);
    // Held weakly, so if the channel is destroyed during the waits, channel_ later ends up null
    // and no chunks are connected.
    QPointer<rtc::DataChannel> announced(channel);
    // Waits at most kDataOpenPolls × kSizePoll = 100 × 50 ms = 5 s, then goes on even if "data" is
    // still closed.
    auto opening = _awaitDataChannel();
    co_await opening;
    if (!self || closed_) {
        co_return;
    }
    auto asking = CorvaneVideo::canDecode();
    const bool canDecode = co_await asking;
    if (!self || closed_) {
        co_return;
    }
    // The host answers "vfail" by stopping its capture and falling back.
    if (!canDecode) {
        links_.log(QStringLiteral("Свой видеотракт: показывать нечем — прошу хоста вернуться на WebRTC"));
        links_.send(message(QStringLiteral("vfail")));
        co_return;
    }
    // The channel is kept only once decoding is possible, so a failed check leaves no state
    // behind.
    channel_ = announced;
    if (links_.showRemoteCursor != nullptr) {
        // Each change of the setting reaches the host as "vcur", and the host passes it to its
        // capture.
        cursor_ = links_.showRemoteCursor->subscribe([this](bool on) {
            links_.send({{QStringLiteral("t"), QStringLiteral("vcur")}, {QStringLiteral("on"), on}});
        });
    }
    // The host answers with "vsize" once it knows its capture size.
    links_.send(message(QStringLiteral("vinfo")));

    // Waits at most 20 × 50 ms = 1 s. If no size arrives, the decoder is created at 0×0.
    auto waiting = _awaitNativeSize();
    co_await waiting;
    if (!self || closed_) {
        co_return;
    }
    const QSize size = hostSize_.value_or(QSize(0, 0));
    int64_t texture = 0;
    QString error;
    try {
        auto creating = CorvaneVideo::createDecoder(size.width(), size.height());
        texture = co_await creating;
    } catch (const VideoPluginError& failure) {
        error = failure.message();
        // Falls back to the error code when the message is empty.
        if (error.isEmpty()) {
            error = failure.code();
        }
    }
    if (!self) {
        co_return;
    }
    // stop() ran during creation while active_ was still false, so it did not destroy anything. A
    // decoder created meanwhile is destroyed here so that none is left behind.
    if (closed_) {
        if (error.isEmpty()) {
            auto destroying = CorvaneVideo::destroyDecoder();
            try {
                co_await destroying;
            } catch (const VideoPluginError&) {
            }
        }
        co_return;
    }
    if (!error.isEmpty()) {
        links_.log(QStringLiteral("Свой видеотракт: декодер не запустился (") + error +
                   QStringLiteral(") — прошу хоста вернуться на WebRTC"));
        // Undoes the channel and cursor set up before the decoder was tried.
        channel_ = nullptr;
        cursor_.reset();
        links_.send(message(QStringLiteral("vfail")));
        co_return;
    }

    // No await lies between setting active_ and creating the assembler, so _onChunk never sees
    // active_ true with no assembler.
    view_.texture.set(texture);
    active_ = true;
    links_.log(QStringLiteral("Свой видеотракт: декодер готов (текстура ") + QString::number(texture) +
               QStringLiteral(")"));
    stats_.restart();
    notes_.restart();
    statsTimer_ = timers_.every(kStatsInterval, [this] { _tick(); });
    assembler_ = std::make_unique<VideoAssembler>(
        [this](const QByteArray& frame, bool key) { _onFrame(frame, key); }, [this] { _requestKeyframe(); },
        links_.log, [this] { return timers_.now(); });
    // Cleared so that the first request of this playback is not held back by an earlier one.
    lastKeyframeRequest_.reset();
    _requestKeyframe();
    if (channel_) {
        chunks_ = connect(channel_, &rtc::DataChannel::binaryMessage, this, &NativeVideoController::_onChunk);
    }
}

QCoro::Task<void> NativeVideoController::_awaitDataChannel() {
    QPointer<NativeVideoController> self(this);
    // Ends early as soon as "data" reports open.
    for (int i = 0; i < kDataOpenPolls && !links_.dataOpen(); ++i) {
        auto sleeping = QCoro::sleepFor(kSizePoll);
        co_await sleeping;
        if (!self || closed_) {
            co_return;
        }
    }
}

QCoro::Task<void> NativeVideoController::_awaitNativeSize() {
    QPointer<NativeVideoController> self(this);
    for (int i = 0; i < kSizePolls && !hostSize_; ++i) {
        auto sleeping = QCoro::sleepFor(kSizePoll);
        co_await sleeping;
        if (!self || closed_) {
            co_return;
        }
    }
}

void NativeVideoController::_requestKeyframe() {
    const SteadyTime now = timers_.now();
    // Example: requests at 0 ms and 250 ms send only the first. A request at 320 ms goes out.
    if (lastKeyframeRequest_ && now - *lastKeyframeRequest_ < kKeyframeRequestGap) {
        return;
    }
    lastKeyframeRequest_ = now;
    links_.send(message(QStringLiteral("vkey")));
}

void NativeVideoController::_onChunk(const QByteArray& chunk) {
    if (!active_) {
        return;
    }
    // Bytes are counted before assembly, including chunks of frames that never complete.
    stats_.addBytes(chunk.size());
    assembler_->add(chunk);
}

// Not serialised: the next frame may go to the decoder before this one's
// answer came back; the plug-in takes the submissions in order.
QCoro::Task<void> NativeVideoController::_onFrame(QByteArray frame, bool key) {
    QPointer<NativeVideoController> self(this);
    links_.activity();
    if (key) {
        // Each key frame records the assembler's loss count at that moment.
        stats_.addKeyFrame(assembler_->lostFrames());
    }
    for (const QString& line : notes_.frameArrived(frame, key)) {
        links_.log(line);
    }
    // Taken before the submit, so frameAccepted can report how long the decoding itself took.
    const SteadyTime submitted = timers_.now();
    bool accepted = false;
    try {
        auto submitting = CorvaneVideo::submit(frame, key);
        accepted = co_await submitting;
    } catch (const VideoPluginError&) {
    }
    // A plug-in error counts as not accepted. A stop() during the submit ends the frame here
    // without recording anything.
    if (!self || !active_) {
        co_return;
    }
    if (accepted) {
        stats_.addDecoded();
        if (const std::optional<QString> pause = notes_.frameAccepted(submitted, frame.size())) {
            links_.log(*pause);
        }
    }
    // The size is asked after every frame, accepted or not. notes_ filters it, so the view and log
    // change only on a new size.
    std::optional<VideoSize> decoded;
    try {
        auto asking = CorvaneVideo::decodedSize();
        decoded = co_await asking;
    } catch (const VideoPluginError&) {
    }
    if (!self || !active_ || !decoded) {
        co_return;
    }
    if (const std::optional<QString> line = notes_.decodedSize(QSize(decoded->width, decoded->height))) {
        view_.size.set(notes_.nativeSize());
        links_.log(*line);
    }
}

QCoro::Task<void> NativeVideoController::_tick() {
    const std::optional<double> seconds = stats_.secondsSinceTick();
    // No time passed since the last tick, so this tick is dropped.
    if (!seconds) {
        co_return;
    }
    QPointer<NativeVideoController> self(this);
    auto asking = pluginFigures();
    const QVariantMap figures = co_await asking;
    // Checked after each await, because stop() may have run and destroyed the assembler.
    if (!self || !active_) {
        co_return;
    }
    auto finding = links_.connectionPath();
    const QString path = co_await finding;
    if (!self || !active_) {
        co_return;
    }
    DecoderFigures decoder;
    decoder.decodeMs = figures.value(QStringLiteral("decodeMs")).toDouble();
    // decodedFrames stays at its default when the plug-in does not report it.
    if (figures.contains(QStringLiteral("decodedFrames"))) {
        decoder.decodedFrames = figures.value(QStringLiteral("decodedFrames")).toLongLong();
    }
    // assembler_ is valid here because active_ was checked after the last await, and _halt clears
    // both together.
    const PlaybackTick tick = stats_.finishTick(*seconds, decoder, notes_.nativeSize(), assembler_->lostFrames(),
                                                notes_.gotKeyFrame(), path);
    view_.stats.set(tick.nativeStats);
    if (tick.requestKeyframe) {
        _requestKeyframe();
    }
    // The host feeds these counts into its bitrate adaptation.
    links_.send({{QStringLiteral("t"), QStringLiteral("vrx")},
                 {QStringLiteral("got"), tick.got},
                 {QStringLiteral("lost"), tick.lost}});
    if (tick.log) {
        links_.log(*tick.log);
    }
}

void NativeVideoController::_halt() {
    active_ = false;
    cursor_.reset();
    statsTimer_.reset();
    // Disconnecting stops chunks before the assembler they would reach is destroyed.
    QObject::disconnect(chunks_);
    channel_ = nullptr;
    assembler_.reset();
}

QCoro::Task<void> NativeVideoController::stop() {
    closed_ = true;
    const bool wasActive = active_;
    // The summary is taken before _halt, because _halt destroys the assembler whose loss count it
    // uses.
    const std::optional<QString> summary =
        wasActive ? std::optional(stats_.summaryLine(assembler_->lostFrames())) : std::nullopt;
    _halt();
    if (!wasActive) {
        co_return;
    }
    // Clearing the texture first also keeps the destructor from destroying the decoder a second
    // time.
    view_.texture.set(std::nullopt);
    links_.log(*summary);
    // A failure of the destroy call is logged through links_.log, not thrown.
    auto destroying = stopInPlugin(CorvaneVideo::destroyDecoder(), links_.log);
    co_await destroying;
}

}  // namespace corvane
