/*
 * Sends the host's screen over WebRTC. start leases the shared capture and adds each of its tracks
 * to the connection, while reserve adds a send-only video transceiver with no track and a
 * preferred codec order. The other methods act on the connection's current video senders to set
 * the codec preference, the degradation preference and the quality preset, and encodingLine reads
 * the first sender's first encoding back for the statistics. pc_ is set by start or reserve, and
 * _videoSenders finds none before that. stop returns the lease, and a lease that arrives after
 * stop is dropped at once.
 */
#include "app/session/standard_video.h"

#include "app/session/quality_level.h"
#include "app/session/stats_text.h"
#include "webrtc/media_stream.h"
#include "webrtc/peer_connection.h"
#include "webrtc/rtp_sender.h"

#include <QPointer>

// Every awaited task lives in a named variable: g++ 12 destroys the
// temporaries of a co_await expression twice when the awaited coroutine
// finishes during the resume.

namespace corvane {

StandardVideo::StandardVideo(ScreenCapture& capture, Capabilities senderCapabilities, SessionLog log)
    : capture_(capture), senderCapabilities_(std::move(senderCapabilities)), log_(std::move(log)) {}

QCoro::Task<rtc::Status> StandardVideo::start(rtc::PeerConnection& pc) {
    QPointer<StandardVideo> self(this);
    // pc_ is stored before the await, so the sender methods use this connection while the capture
    // is still starting.
    pc_ = &pc;
    auto acquiring = capture_.acquire(log_);
    ScreenCapture::LeaseResult lease = co_await acquiring;
    if (!lease.ok()) {
        co_return rtc::Status::failure(lease.error);
    }
    if (!self || stopped_) {
        // Stopped while the capture started: the lease goes back at once.
        co_return rtc::Status{};
    }
    // Kept in lease_ so the capture stays held until stop or destruction.
    lease_ = std::move(lease.value);
    const ScreenCapture::Stream& stream = lease_.stream();
    // A failing addTrack ends start with its error; tracks added before it stay on the connection.
    for (rtc::MediaStreamTrack* track : stream->getTracks()) {
        const auto added = pc.addTrack(track, {stream->id()});
        if (!added.ok()) {
            co_return rtc::Status::failure(added.error);
        }
    }
    co_return rtc::Status{};
}

rtc::Status StandardVideo::reserve(rtc::PeerConnection& pc, const QString& codec) {
    pc_ = &pc;
    const auto reserved = pc.addTransceiver(QStringLiteral("video"), rtc::RtpTransceiverDirection::SendOnly);
    if (!reserved.ok()) {
        return rtc::Status::failure(reserved.error);
    }
    // Without a word in the log: the own path carries the picture, and
    // preferCodec tells about the codec if the section is ever used.
    if (const auto order = _codecOrder(codec); order && !order->isEmpty()) {
        // A refused preference is ignored, and the section keeps the connection's default order.
        static_cast<void>(reserved.value->setCodecPreferences(*order));
    }
    return rtc::Status{};
}

void StandardVideo::stop() {
    stopped_ = true;
    lease_.reset();
}

QList<rtc::RtpSender*> StandardVideo::_videoSenders() const {
    QList<rtc::RtpSender*> senders;
    if (!pc_) {
        return senders;
    }
    for (rtc::RtpSender* sender : pc_->getSenders()) {
        if (sender->track() != nullptr && sender->track()->kind() == QLatin1String("video")) {
            senders << sender;
        }
    }
    return senders;
}

std::optional<QList<rtc::RtpCodecCapability>> StandardVideo::_codecOrder(const QString& codec) const {
    // "auto" gives none, so callers leave the choice to WebRTC.
    if (codec == QLatin1String("auto")) {
        return std::nullopt;
    }
    const QList<rtc::RtpCodecCapability> codecs = senderCapabilities_(QStringLiteral("video")).codecs;
    if (codecs.isEmpty()) {
        return std::nullopt;
    }
    // The match is case-insensitive: "H264" becomes "video/h264", which matches a capability
    // mimeType of "video/H264".
    const QString wanted = (QStringLiteral("video/") + codec).toLower();
    QList<rtc::RtpCodecCapability> preferred;
    QList<rtc::RtpCodecCapability> others;
    for (const rtc::RtpCodecCapability& c : codecs) {
        (c.mimeType.toLower() == wanted ? preferred : others) << c;
    }
    // Empty rather than none tells preferCodec to log that the codec is unavailable.
    if (preferred.isEmpty()) {
        return QList<rtc::RtpCodecCapability>{};
    }
    // Example: capabilities VP8, H264, rtx with codec "h264" give H264, VP8, rtx, and the others
    // keep their order.
    return preferred + others;
}

void StandardVideo::preferCodec(const QString& codec) {
    const auto order = _codecOrder(codec);
    if (!order) {
        return;
    }
    if (order->isEmpty()) {
        log_(QStringLiteral("Кодек ") + codec + QStringLiteral(" недоступен, оставляю выбор за WebRTC"));
        return;
    }
    // Only transceivers whose sender carries a video track get the order. A failure is logged and
    // stops the loop, which leaves later transceivers unchanged.
    for (rtc::RtpTransceiver* transceiver : pc_->getTransceivers()) {
        const rtc::RtpSender* sender = transceiver->sender();
        if (sender == nullptr || sender->track() == nullptr || sender->track()->kind() != QLatin1String("video")) {
            continue;
        }
        if (const rtc::Status set = transceiver->setCodecPreferences(*order); !set.ok()) {
            log_(QStringLiteral("Кодек ") + codec + QStringLiteral(" не выставлен: ") + set.error);
            return;
        }
        log_(QStringLiteral("Предпочитаемый кодек: ") + codec);
    }
}

void StandardVideo::applyDegradation() {
    for (rtc::RtpSender* sender : _videoSenders()) {
        rtc::RtpParameters parameters = sender->getParameters();
        // The result of setParameters is not checked here.
        parameters.degradationPreference = rtc::DegradationPreference::MaintainResolution;
        static_cast<void>(sender->setParameters(parameters));
    }
}

void StandardVideo::applyQuality(const QString& level) {
    if (!pc_) {
        return;
    }
    // On the own video path the session turns the level into a bitrate instead.
    const QualityPreset preset = qualityPreset(level);
    for (rtc::RtpSender* sender : _videoSenders()) {
        rtc::RtpParameters parameters = sender->getParameters();
        // A sender without encodings gets one default encoding, so the preset has a place to go.
        if (parameters.encodings.isEmpty()) {
            parameters.encodings << rtc::RtpEncodingParameters{};
        }
        rtc::RtpEncodingParameters& first = parameters.encodings.first();
        first.maxBitrate = preset.maxBitrate;
        first.minBitrate = preset.minBitrate;
        first.maxFramerate = preset.maxFramerate;
        first.scaleResolutionDownBy = preset.scaleResolutionDownBy;
        parameters.degradationPreference = preset.degradation;
        // On a failure the remaining senders are skipped and level_ is not updated, so level()
        // still reports the previous level.
        if (const rtc::Status set = sender->setParameters(parameters); !set.ok()) {
            log_(QStringLiteral("Качество не применено: ") + set.error);
            return;
        }
    }
    level_ = level;
    log_(QStringLiteral("Качество: ") + level);
}

QString StandardVideo::encodingLine() const {
    const QList<rtc::RtpSender*> senders = _videoSenders();
    if (senders.isEmpty()) {
        return QString();
    }
    // Only the first video sender and its first encoding are shown.
    const rtc::RtpParameters parameters = senders.first()->getParameters();
    if (parameters.encodings.isEmpty()) {
        return encodingLineText(std::nullopt, level_);
    }
    const rtc::RtpEncodingParameters& first = parameters.encodings.first();
    // Converts the integer bit/s limits to the doubles that EncodingLimits holds, and keeps a
    // missing limit missing.
    const auto real = [](const std::optional<qint64>& v) {
        return v ? std::optional<double>(static_cast<double>(*v)) : std::nullopt;
    };
    return encodingLineText(EncodingLimits{real(first.minBitrate), real(first.maxBitrate), first.maxFramerate},
                            level_);
}

}  // namespace corvane
