/*
 * Sends the local screen over the own video path. start() opens the "video" channel and starts the
 * plug-in's capture with a clamped frame rate and a starting bitrate. It then logs the size and
 * encoder, starts the statistics timer and subscribes to the plug-in's packets. Each packet passes
 * _send, where sender_ plans it, the channel carries it and stats_ counts it. Each second,
 * _sendNativeHostStats first adapts the bitrate to the channel's queue and then publishes the
 * plug-in's figures. The partner's "vinfo", "vkey", "vcur", "vrx" and "vfail" arrive through
 * registerMessages, and "vfail" abandons the capture and falls back to WebRTC.
 */
#include "app/session/native_video_host.h"

#include "app/corvane_video/corvane_video.h"
#include "app/corvane_video/video_plugin_error.h"
#include "app/session/data_protocol.h"
#include "app/session/message_fields.h"
#include "app/session/plugin_figures.h"
#include "app/session/plugin_stop.h"
#include "app/session/session_channels.h"
#include "webrtc/data_channel.h"
#include "webrtc/peer_connection.h"

#include <algorithm>

// Every awaited task lives in a named variable: g++ 12 destroys the
// temporaries of a co_await expression twice when the awaited coroutine
// finishes during the resume. For the same compiler no coroutine here lets an
// exception leave it while it has parameters.

namespace corvane {
namespace {

// A plug-in call nobody waits for; its failure changes nothing.
QCoro::Task<void> unawaited(QCoro::Task<void> call) {
    // Only std::exception is caught here.
    try {
        co_await call;
    } catch (const std::exception&) {
    }
}

// A "vrx" count as the partner wrote it, kept to what one second can hold:
// a negative or absurd count must not upset the loss share.
int reportCount(const QJsonObject& message, const QString& key) {
    // Example: -5 becomes 0, a missing key becomes 0 and 5,000,000 becomes 1,000,000.
    constexpr qint64 kMost = 1'000'000;
    return static_cast<int>(std::clamp<qint64>(readInt(message, key).value_or(0), 0, kMost));
}

// Example: 6'000'000 with 0 decimals gives "6".
QString megabits(int bitrate, int decimals) { return QString::number(bitrate / 1e6, 'f', decimals); }

}  // namespace

NativeVideoHost::NativeVideoHost(SessionTimers& timers, Observable<std::optional<QString>>& nativeStats, Links links)
    : timers_(timers),
      nativeStats_(nativeStats),
      links_(std::move(links)),
      bitrate_([&timers] { return timers.now(); }),
      stats_([&timers] { return timers.now(); }),
      sender_([&timers] { return timers.now(); }) {}

NativeVideoHost::~NativeVideoHost() {
    // Dropped without stop(): the capture must not run on for nobody.
    if (active_) {
        unawaited(CorvaneVideo::stopCapture());
    }
}

QCoro::Task<rtc::Status> NativeVideoHost::start(rtc::PeerConnection& pc, NativeCaptureSettings settings) {
    QPointer<NativeVideoHost> self(this);
    const auto channel = openSessionChannel(pc, QStringLiteral("video"), kVideoRetransmits, false);
    // A failure here comes before the capture starts, so nothing has to be stopped.
    if (!channel.ok()) {
        co_return rtc::Status::failure(channel.error);
    }
    channel_ = channel.value;

    CaptureOptions options;
    // Example: 120 becomes 60 and 2 becomes 5.
    options.fps = std::clamp(settings.frameRate, 5, 60);
    options.bitrate = bitrate_.startAt(QStringLiteral("auto"));
    options.cursor = settings.cursor;
    options.monitor = settings.monitor;
    VideoSize size;
    try {
        auto starting = CorvaneVideo::startCapture(options);
        size = co_await starting;
    } catch (const VideoPluginError& error) {
        co_return rtc::Status::failure(error.message());
    }
    // stop() ran while the capture was starting and saw active_ false, so it did not stop the
    // capture itself.
    if (!self || closed_) {
        // The session ended while the capture started: nobody sends its frames.
        unawaited(CorvaneVideo::stopCapture());
        co_return rtc::Status::failure(QStringLiteral("сессия закрыта"));
    }
    active_ = true;
    size_ = QSize(size.width, size.height);
    links_.setHostingActive(true);

    auto asking = CorvaneVideo::hostViaService();
    const bool viaService = co_await asking;
    if (!self) {
        co_return rtc::Status::failure(QStringLiteral("сессия удалена"));
    }
    links_.log(QStringLiteral("Свой видеотракт: ") + QString::number(size.width) + QStringLiteral("×") +
               QString::number(size.height) + QStringLiteral(", ") + QString::number(options.fps) +
               QStringLiteral(" fps, ") + megabits(options.bitrate, 0) + QStringLiteral(" Мбит/с") +
               (viaService ? QStringLiteral(" (через службу SYSTEM)") : QString()));
    // Stays at "?" when the plug-in cannot name its encoder.
    QString encoder = QStringLiteral("?");
    try {
        auto naming = CorvaneVideo::encoderName();
        encoder = co_await naming;
    } catch (const VideoPluginError&) {
    }
    if (!self) {
        co_return rtc::Status::failure(QStringLiteral("сессия удалена"));
    }
    links_.log(QStringLiteral("Кодировщик: ") + encoder);

    // Restarted right before the timer starts, so the first tick measures from here.
    stats_.restart();
    statsTimer_ = timers_.every(kStatsInterval, [this] { _sendNativeHostStats(); });
    packets_ = CorvaneVideo::packets();
    connect(packets_.get(), &VideoPacketSubscription::packet, this, &NativeVideoHost::_send);
    co_return rtc::Status{};
}

void NativeVideoHost::_halt() {
    active_ = false;
    // Dropping the subscription object ends the packet connection made in start().
    packets_.reset();
    statsTimer_.reset();
    if (channel_) {
        channel_->close();
    }
    channel_ = nullptr;
}

void NativeVideoHost::abandon() {
    _halt();
    // Stops the capture without waiting, for callers that cannot await.
    unawaited(CorvaneVideo::stopCapture());
}

QCoro::Task<void> NativeVideoHost::stop() {
    closed_ = true;
    if (!active_) {
        _halt();
        co_return;
    }
    _halt();
    // Copied before the await, because the object may be gone once it resumes.
    const auto setHostingActive = links_.setHostingActive;
    auto stopping = stopInPlugin(CorvaneVideo::stopCapture(), links_.log);
    co_await stopping;
    setHostingActive(false);
}

// ---- sending ---------------------------------------------------------------

void NativeVideoHost::_send(const VideoPacket& packet) {
    // Packets that arrive while the channel is not open are dropped without counting as skipped.
    if (!channel_ || channel_->readyState() != rtc::DataChannelState::Open) {
        return;
    }
    const qint64 buffered = static_cast<qint64>(channel_->bufferedAmount());
    const SendPlan plan = sender_.plan(packet.data, packet.key, buffered, bitrate_.keyFrameCopies());
    if (plan.skipped) {
        stats_.addSkipped();
        return;
    }
    if (plan.log) {
        links_.log(*plan.log);
    }
    for (const QByteArray& chunk : plan.chunks) {
        // Each send's result is ignored. bufferedAmount at the next packet reflects the queue.
        static_cast<void>(channel_->send(chunk));
    }
    // Counts the frame once, whatever the number of key-frame copies.
    stats_.addSent(packet.data.size());
}

QCoro::Task<void> NativeVideoHost::_sendNativeHostStats() {
    const std::optional<double> seconds = stats_.secondsSinceTick();
    if (!seconds) {
        co_return;
    }
    // Adapts before the await, so the decision uses the queue as it is at the tick.
    _adaptBitrate();
    QPointer<NativeVideoHost> self(this);
    auto asking = pluginFigures();
    const QVariantMap figures = co_await asking;
    // stop() may have run during the await, so no text is published then.
    if (!self || !active_) {
        co_return;
    }
    nativeStats_.set(stats_.finishTick(*seconds, figures.value(QStringLiteral("captureFps")).toDouble(),
                                       figures.value(QStringLiteral("encodeMs")).toDouble()));
}

void NativeVideoHost::_adaptBitrate() {
    if (!active_ || !channel_) {
        return;
    }
    _apply(bitrate_._adaptBitrate(static_cast<qint64>(channel_->bufferedAmount())));
}

void NativeVideoHost::_apply(const BitrateDecision& decision) {
    if (decision.setBitrate) {
        // The new bitrate goes to the plug-in without waiting for it.
        unawaited(CorvaneVideo::setBitrate(*decision.setBitrate));
    }
    for (const QString& line : decision.log) {
        links_.log(line);
    }
}

void NativeVideoHost::applyQuality(const QString& level) { _apply(bitrate_._applyQuality(level)); }

// ---- the partner's messages -------------------------------------------------

void NativeVideoHost::registerMessages(DataProtocol& data) {
    data.on(QStringLiteral("vinfo"), [this](const QJsonObject&) {
        // Until the capture size is known, "vinfo" gets no answer, and the controller's own size
        // wait then runs out.
        if (size_) {
            links_.send({{QStringLiteral("t"), QStringLiteral("vsize")},
                         {QStringLiteral("w"), size_->width()},
                         {QStringLiteral("h"), size_->height()}});
        }
    });
    data.on(QStringLiteral("vkey"), [this](const QJsonObject&) {
        if (active_) {
            unawaited(CorvaneVideo::requestKeyframe());
        }
    });
    data.on(QStringLiteral("vcur"), [this](const QJsonObject& m) {
        if (active_) {
            unawaited(CorvaneVideo::setCursor(readBool(m, QStringLiteral("on"))));
        }
    });
    data.on(QStringLiteral("vrx"), [this](const QJsonObject& m) {
        // The partner's per-second counts feed the bitrate adaptation.
        bitrate_.addReport(reportCount(m, QStringLiteral("got")), reportCount(m, QStringLiteral("lost")));
    });
    data.on(QStringLiteral("vfail"), [this](const QJsonObject&) { _fallbackToWebrtc(); });
}

void NativeVideoHost::_fallbackToWebrtc() {
    // abandon() clears active_, so a repeated "vfail" falls back only once.
    if (!active_) {
        return;
    }
    links_.log(QStringLiteral("Партнёр не смог показать свой видеотракт — возвращаюсь на WebRTC"));
    abandon();
    links_.fallback();
}

}  // namespace corvane
