/*
 * Implements video senders and transceivers on top of webrtcbin. A sender owns one encoding branch
 * that its track's source feeds, and its stored parameters are applied again to every branch it
 * builds. A transceiver wraps a webrtcbin transceiver object for its mid and direction.
 * setCodecPreferences picks the codec and hands it to the sender's rebuild, which replaces the
 * branch using the source's current size and frame rate.
 */
#include "webrtc/rtp_sender.h"

#include "webrtc/internal/codecs.h"
#include "webrtc/internal/rtp_private.h"

namespace corvane::rtc {

using namespace detail;

RtpCapabilities getSenderCapabilities(const QString& kind) {
    RtpCapabilities caps;
    // Only "video" yields codecs; any other kind, including an empty string, returns an empty
    // capability list.
    if (kind == QLatin1String("video")) {
        for (const VideoCodec& codec : availableVideoCodecs()) {
            caps.codecs << capabilityOf(codec);
        }
    }
    return caps;
}

QString toString(DegradationPreference preference) {
    switch (preference) {
    case DegradationPreference::MaintainFramerate:
        return QStringLiteral("maintain-framerate");
    case DegradationPreference::MaintainResolution:
        return QStringLiteral("maintain-resolution");
    case DegradationPreference::Balanced:
        break;
    }
    // Balanced, and any value outside the enum, falls through to this.
    return QStringLiteral("balanced");
}

Status RtpSender::Private::rebuild(const VideoCodec& codec) {
    if (!source || !track) {
        return Status::failure(QStringLiteral("the track has ended"));
    }
    QString error;
    // The old branch is unhooked from the source before it is destroyed, so the source stops
    // pushing into its appsrc.
    if (branch) {
        source->removeConsumer(branch->appsrc());
        branch.reset();
    }
    branch = SenderBranch::create(pipeline.get(), webrtcPad.get(), codec, source->size(), source->frameRate(), &error);
    if (!branch) {
        return Status::failure(error);
    }
    // If applying the parameters fails, the new branch is kept but is never added as a consumer,
    // so it receives no frames.
    if (Status s = branch->apply(parameters); !s.ok()) {
        return s;
    }
    source->addConsumer(branch->appsrc());
    return {};
}

void RtpSender::Private::detach() {
    if (branch) {
        // The consumer is removed while the source is still held; only then are the branch and the
        // shared references dropped. After this the branch is null, so setParameters reports the
        // sender as closed.
        if (source) {
            source->removeConsumer(branch->appsrc());
        }
        branch->abandon();
        branch.reset();
    }
    source.reset();
    webrtcPad.reset();
    pipeline.reset();
}

RtpSender::RtpSender(std::unique_ptr<Private> priv, QObject* parent) : QObject(parent), d(std::move(priv)) {}
RtpSender::~RtpSender() {
    d->detach();
}

MediaStreamTrack* RtpSender::track() const { return d->track; }
RtpParameters RtpSender::getParameters() const { return d->parameters; }

Status RtpSender::setParameters(const RtpParameters& parameters) {
    if (!d->branch) {
        return Status::failure(QStringLiteral("the sender is closed"));
    }
    if (Status s = d->branch->apply(parameters); !s.ok()) {
        // The previous parameters are applied again so the branch is not left half-changed, and
        // the stored copy stays as it was.
        d->branch->apply(d->parameters);  // back to what was in force
        return s;
    }
    d->parameters = parameters;
    return {};
}

RtpTransceiver::RtpTransceiver(std::unique_ptr<Private> priv, QObject* parent) : QObject(parent), d(std::move(priv)) {}
RtpTransceiver::~RtpTransceiver() = default;

QString RtpTransceiver::mid() const {
    StringPtr mid;
    if (d->transceiver) {
        g_object_get(d->transceiver.get(), "mid", mid.out(), nullptr);
    }
    // The mid string is released by StringPtr. A null mid, before negotiation or when there is no
    // transceiver object, gives an empty QString.
    return QString::fromUtf8(mid.get());
}

QString RtpTransceiver::kind() const { return QStringLiteral("video"); }

QString RtpTransceiver::direction() const {
    GstWebRTCRTPTransceiverDirection direction = GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_NONE;
    if (d->transceiver) {
        g_object_get(d->transceiver.get(), "direction", &direction, nullptr);
    }
    switch (direction) {
    case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY:
        return QStringLiteral("sendonly");
    case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY:
        return QStringLiteral("recvonly");
    case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV:
        return QStringLiteral("sendrecv");
    case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE:
        return QStringLiteral("inactive");
    // Anything outside the four directions, including NONE when there is no transceiver object,
    // reads as "stopped".
    default:
        return QStringLiteral("stopped");
    }
}

RtpSender* RtpTransceiver::sender() const { return d->sender; }

Status RtpTransceiver::setCodecPreferences(const QList<RtpCodecCapability>& codecs) {
    if (d->sender == nullptr && !d->reserved) {
        return Status::failure(QStringLiteral("the transceiver does not send"));
    }
    QList<VideoCodec> ordered;
    // Every name is checked before anything changes, so one unknown mimeType rejects the whole
    // list.
    for (const RtpCodecCapability& codec : codecs) {
        const VideoCodec* known = findVideoCodec(codec.mimeType);
        if (known == nullptr) {
            return Status::failure(QStringLiteral("codec %1 is not available").arg(codec.mimeType));
        }
        ordered << *known;
    }
    const VideoCodec* first = ordered.isEmpty() ? nullptr : &ordered.first();
    if (d->sender == nullptr) {
        // A reserved section without its track: what it offers, in this order.
        if (d->negotiated && d->negotiated()) {
            return Status::failure(QStringLiteral("the codec cannot change after negotiation"));
        }
        // An empty list offers every installed codec.
        const CapsPtr caps = rtpCapsOf(ordered.isEmpty() ? availableVideoCodecs() : ordered);
        g_object_set(d->transceiver.get(), "codec-preferences", caps.get(), nullptr);
        return {};
    }
    const QList<VideoCodec> available = availableVideoCodecs();
    if (first == nullptr && available.isEmpty()) {
        return Status::failure(QStringLiteral("no video encoder is installed"));
    }
    // For example, preferences [VP8, H264] choose VP8, and an empty list picks the first installed
    // codec.
    const VideoCodec& chosen = first != nullptr ? *first : available.first();  // empty list: our default
    RtpSender::Private* sender = d->sender->internals();
    // Asking for the codec the branch already uses is a no-op, so it succeeds even after
    // negotiation.
    if (sender->branch && qstrcmp(sender->branch->codec().name, chosen.name) == 0) {
        return {};
    }
    if (d->negotiated && d->negotiated()) {
        return Status::failure(QStringLiteral("the codec cannot change after negotiation"));
    }
    return sender->rebuild(chosen);
}

QString RtpTransceiver::sendingCodec() const {
    // Empty when nothing sends, or when the sender has been detached and its branch dropped.
    if (d->sender == nullptr || !d->sender->internals()->branch) {
        return {};
    }
    return QLatin1String(d->sender->internals()->branch->codec().name);
}

}  // namespace corvane::rtc
