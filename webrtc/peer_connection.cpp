#include "webrtc/peer_connection.h"

#include "webrtc/async_callback.h"
#include "webrtc/data_channel.h"
#include "webrtc/media_stream.h"
#include "webrtc/rtp_sender.h"
#include "webrtc/internal/data_channel_private.h"
#include "webrtc/internal/frame_rate_meter.h"
#include "webrtc/internal/gst_runtime.h"
#include "webrtc/internal/ice_servers.h"
#include "webrtc/internal/live_pipeline.h"
#include "webrtc/internal/pending_requests.h"
#include "webrtc/internal/promise_reply.h"
#include "webrtc/internal/receiver_branch.h"
#include "webrtc/internal/rtp_private.h"
#include "webrtc/internal/sdp_text.h"
#include "webrtc/internal/session_description.h"
#include "webrtc/internal/signal_bridge.h"
#include "webrtc/internal/stats_convert.h"
#include "webrtc/internal/track_private.h"

#include <QDateTime>
#include <QPointer>
#include <QUuid>
#include <map>

namespace corvane::rtc {

using namespace detail;

namespace {

constexpr int kCloseGraceMs = 200;

void configureIceAgent(GstElement* webrtc, bool gatherLoopback) {
    GObjectPtr<GObject> ice;
    g_object_get(webrtc, "ice-agent", ice.out(), nullptr);
    if (!ice) {
        return;
    }
    GObjectPtr<GObject> agent;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice.get()), "agent") != nullptr) {
        g_object_get(ice.get(), "agent", agent.out(), nullptr);
    }
    if (agent) {
        // No UPnP port mapping: it multicasts on every interface, and its
        // HTTP server start is not safe with several agents at once.
        // Keep-alives as checks notice a partner that vanished without a goodbye.
        g_object_set(agent.get(), "upnp", FALSE, "keepalive-conncheck", TRUE, nullptr);
    }
    if (gatherLoopback) {
        gboolean added = FALSE;
        g_signal_emit_by_name(ice.get(), "add-local-ip-address", "127.0.0.1", &added);
    }
}

void configureWebrtcbin(GstElement* webrtc, const Configuration& config) {
    g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
    if (config.iceTransportPolicy == IceTransportPolicy::Relay) {
        g_object_set(webrtc, "ice-transport-policy", GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY, nullptr);
    }
    const GstIceServers servers = toGstIceServers(config.iceServers);
    if (!servers.stunServer.isEmpty()) {
        g_object_set(webrtc, "stun-server", servers.stunServer.toUtf8().constData(), nullptr);
    }
    for (const QString& turn : servers.turnServers) {
        gboolean added = FALSE;
        g_signal_emit_by_name(webrtc, "add-turn-server", turn.toUtf8().constData(), &added);
    }
    configureIceAgent(webrtc, config.gatherLoopback);
}

StructurePtr channelOptions(const DataChannelInit& init) {
    StructurePtr options(gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, gboolean(init.ordered), "protocol",
                                           G_TYPE_STRING, init.protocol.toUtf8().constData(), nullptr));
    if (init.maxRetransmits) {
        gst_structure_set(options.get(), "max-retransmits", G_TYPE_INT, *init.maxRetransmits, nullptr);
    }
    if (init.maxPacketLifeTime) {
        gst_structure_set(options.get(), "max-packet-lifetime", G_TYPE_INT, *init.maxPacketLifeTime, nullptr);
    }
    if (init.negotiatedId) {
        gst_structure_set(options.get(), "negotiated", G_TYPE_BOOLEAN, TRUE, "id", G_TYPE_INT, *init.negotiatedId,
                          nullptr);
    }
    return options;
}

}  // namespace

class PeerConnection::Private final : public WebrtcEvents {
public:
    Private(PeerConnection* owner, Configuration configuration)
        : q(owner), config(std::move(configuration)), requests(config.operationTimeoutMs) {}

    void build();
    void teardown();

    // Why operations fail at once (closed, or never built); empty otherwise.
    QString unusableReason() const;

    using Done = PendingRequests::Done;
    void request(const QString& what, const char* signal, gpointer argument, RequestKind kind, Done done);
    void createSdp(RequestKind kind, Done done);
    void setDescription(bool local, SessionDescription description, Done done);
    void getStats(Done done);
    void addIceCandidate(const IceCandidate& candidate, Done done);

    DataChannel* wrapChannel(GObjectPtr<GstWebRTCDataChannel> channel);
    void setIceConnectionState(IceConnectionState state);
    void setConnectionState(PeerConnectionState state);
    QList<QPair<QString, QString>> senderStreams() const;
    std::optional<SentVideoStats> sentVideoStats();
    std::optional<ReceivedVideoStats> receivedVideoStats(qint64 nowMs);

    // WebrtcEvents, on the main thread.
    void onLocalCandidate(guint mline, const QString& candidate) override;
    void onChannelAnnounced(GObjectPtr<GstWebRTCDataChannel> channel) override;
    void onChannelEvent(GstWebRTCDataChannel* channel, const ChannelEvent& event) override;
    void onIceConnectionState(IceConnectionState state) override;
    void onConnectionState(PeerConnectionState state) override;
    void onGatheringState(IceGatheringState state) override;
    void onSignalingState(SignalingState state) override;
    void onRemoteTrack(std::shared_ptr<FrameSlot> slot, const QString& msid,
                       GObjectPtr<GstWebRTCRTPTransceiver> transceiver) override;
    void onRemoteFrame(const std::shared_ptr<FrameSlot>& slot) override;
    void onPipelineError(const QString& message) override;

    PeerConnection* q;
    Configuration config;
    QString initError;
    AliveToken alive = makeAliveToken();
    std::unique_ptr<LivePipeline> pipeline;
    ElementPtr webrtc;
    bool closed = false;
    PendingRequests requests;

    std::optional<SessionDescription> localDescription;
    std::optional<SessionDescription> remoteDescription;
    QStringList localMids;
    QStringList remoteMids;
    SignalingState signalingState = SignalingState::Stable;
    IceConnectionState iceConnectionState = IceConnectionState::New;
    IceGatheringState iceGatheringState = IceGatheringState::New;
    PeerConnectionState connectionState = PeerConnectionState::New;
    bool gstReportsIceState = false;

    std::map<GstWebRTCDataChannel*, QPointer<DataChannel>> channels;

    struct RemoteTrack {
        QPointer<MediaStreamTrack> track;
        std::shared_ptr<FrameSlot> slot;
        FrameRateMeter rate;
    };
    QList<RemoteTrack> remoteTracks;
    QList<RtpTransceiver*> transceivers;
    QList<RtpSender*> senders;
};

void PeerConnection::Private::build() {
    initError = ensureGstreamer();
    if (!initError.isEmpty()) {
        return;
    }
    auto gstPipeline = adoptFloating(gst_pipeline_new(nullptr));
    webrtc = adoptFloating(gst_element_factory_make("webrtcbin", nullptr));
    if (!gstPipeline || !webrtc) {
        initError = QStringLiteral("cannot create webrtcbin");
        return;
    }
    gst_bin_add(GST_BIN(gstPipeline.get()), webrtc.get());
    configureWebrtcbin(webrtc.get(), config);

    auto bridge = std::make_unique<SignalBridge>(EventPoster(alive, this));
    bridge->attach(gstPipeline.get(), webrtc.get());
    pipeline = std::make_unique<LivePipeline>(std::move(gstPipeline), std::move(bridge));
    if (gst_element_set_state(pipeline->get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        initError = QStringLiteral("webrtcbin refused to start");
    }
}

void PeerConnection::Private::teardown() {
    for (RtpSender* sender : senders) {
        sender->internals()->detach();
    }
    // A wrapper deleted earlier disconnected its channel then; the key may
    // point to a freed channel by now, so only live wrappers are used.
    for (auto& [gstChannel, wrapper] : channels) {
        if (!wrapper) {
            continue;
        }
        if (wrapper->readyState() == DataChannelState::Open) {
            gst_webrtc_data_channel_close(gstChannel);
        }
        wrapper->internals()->detach();
    }
    const bool hadOpenChannels = !channels.empty();
    channels.clear();
    if (pipeline) {
        pipeline->bridge().detach(webrtc.get());
        webrtc.reset();
        LivePipeline::retire(std::move(pipeline), hadOpenChannels ? kCloseGraceMs : 0);
    }
    requests.failAll(QStringLiteral("peer connection closed"));
}

QString PeerConnection::Private::unusableReason() const {
    return closed ? QStringLiteral("peer connection closed") : initError;
}

void PeerConnection::Private::request(const QString& what, const char* signal, gpointer argument, RequestKind kind,
                                      Done done) {
    const quint64 id = requests.start(what, std::move(done));
    emitWithPromise(webrtc.get(), signal, argument, kind, alive,
                    [this, id](RequestReply reply) { requests.complete(id, std::move(reply)); });
}

void PeerConnection::Private::createSdp(RequestKind kind, Done done) {
    if (QString reason = unusableReason(); !reason.isEmpty()) {
        return PendingRequests::finishLater(std::move(done), reason);
    }
    const bool offer = kind == RequestKind::Offer;
    request(offer ? QStringLiteral("createOffer") : QStringLiteral("createAnswer"),
            offer ? "create-offer" : "create-answer", nullptr, kind,
            [this, done = std::move(done)](RequestReply reply) {
                if (reply.error.isEmpty() && !senders.isEmpty()) {
                    reply.description.sdp = withStreamIds(reply.description.sdp, senderStreams());
                }
                done(std::move(reply));
            });
}

void PeerConnection::Private::setDescription(bool local, SessionDescription description, Done done) {
    if (QString reason = unusableReason(); !reason.isEmpty()) {
        return PendingRequests::finishLater(std::move(done), reason);
    }
    QString error;
    const SessionDescriptionPtr gstDescription = toGst(description, &error);
    if (!gstDescription) {
        return PendingRequests::finishLater(std::move(done), error);
    }
    request(local ? QStringLiteral("setLocalDescription") : QStringLiteral("setRemoteDescription"),
            local ? "set-local-description" : "set-remote-description", gstDescription.get(),
            RequestKind::SetDescription, [this, local, description, done = std::move(done)](RequestReply reply) {
                if (reply.error.isEmpty()) {
                    (local ? localDescription : remoteDescription) = description;
                    (local ? localMids : remoteMids) = midsOf(description.sdp);
                }
                done(std::move(reply));
            });
}

void PeerConnection::Private::getStats(Done done) {
    if (QString reason = unusableReason(); !reason.isEmpty()) {
        return PendingRequests::finishLater(std::move(done), reason);
    }
    request(QStringLiteral("getStats"), "get-stats", nullptr, RequestKind::Stats,
            [this, done = std::move(done)](RequestReply reply) {
                if (reply.error.isEmpty() && !reply.stats.isEmpty()) {
                    const qint64 now = QDateTime::currentMSecsSinceEpoch();
                    decorateStats(reply.stats, sentVideoStats(), receivedVideoStats(now), now);
                }
                done(std::move(reply));
            });
}

void PeerConnection::Private::addIceCandidate(const IceCandidate& candidate, Done done) {
    if (QString reason = unusableReason(); !reason.isEmpty()) {
        return PendingRequests::finishLater(std::move(done), reason);
    }
    QString text = candidate.candidate.trimmed();
    if (text.startsWith(QLatin1String("a="))) {
        text = text.mid(2);
    }
    if (text.isEmpty()) {
        return PendingRequests::finishLater(std::move(done), {});  // end of candidates: nothing to do
    }
    if (!text.startsWith(QLatin1String("candidate:"))) {
        return PendingRequests::finishLater(std::move(done),
                                            QStringLiteral("not an ICE candidate: \"%1\"").arg(text.left(64)));
    }
    int mline = 0;
    if (candidate.sdpMLineIndex && *candidate.sdpMLineIndex >= 0) {
        mline = *candidate.sdpMLineIndex;
    } else if (!candidate.sdpMid.isEmpty()) {
        // With bundling every section shares one transport, so an unknown
        // mid still reaches the right agent through section 0.
        mline = std::max(0, int(remoteMids.indexOf(candidate.sdpMid)));
    }
    // webrtcbin keeps candidates that come before the remote description
    // and applies them once it is set.
    g_signal_emit_by_name(webrtc.get(), "add-ice-candidate", guint(mline), text.toUtf8().constData());
    PendingRequests::finishLater(std::move(done), {});
}

QList<QPair<QString, QString>> PeerConnection::Private::senderStreams() const {
    QList<QPair<QString, QString>> ids;
    for (RtpSender* sender : senders) {
        const auto* p = sender->internals();
        ids.append({p->streamId, p->track ? p->track->id() : QString()});
    }
    return ids;
}

std::optional<SentVideoStats> PeerConnection::Private::sentVideoStats() {
    const RtpSender::Private* sender = senders.isEmpty() ? nullptr : senders.first()->internals();
    if (sender == nullptr || !sender->branch) {
        return std::nullopt;
    }
    SenderBranch& branch = *sender->branch;
    SentVideoStats sent;
    sent.mediaSourceId = sender->mediaSourceId;
    sent.trackId = sender->track ? sender->track->id() : QString();
    sent.framesPerSecond = branch.measuredFrameRate();
    sent.targetBitrate = branch.targetBitrate();
    sent.frameSize = branch.outputSize();
    sent.encoder = QLatin1String(branch.codec().encoder);
    if (sender->source) {
        sent.source = CaptureStats{sender->source->size(), sender->source->frameRate()};
    }
    return sent;
}

std::optional<ReceivedVideoStats> PeerConnection::Private::receivedVideoStats(qint64 nowMs) {
    if (remoteTracks.isEmpty()) {
        return std::nullopt;
    }
    RemoteTrack& remote = remoteTracks.first();
    const double rate = remote.rate.read(remote.slot->frames.load(), nowMs);
    if (!remote.track) {
        return std::nullopt;
    }
    return ReceivedVideoStats{rate, remote.track->frameSize()};
}

void PeerConnection::Private::onLocalCandidate(guint mline, const QString& candidate) {
    if (closed) {
        return;
    }
    IceCandidate out;
    out.candidate = candidate;
    out.sdpMLineIndex = int(mline);
    if (mline < guint(localMids.size())) {
        out.sdpMid = localMids.at(int(mline));
    }
    emit q->iceCandidate(out);
}

DataChannel* PeerConnection::Private::wrapChannel(GObjectPtr<GstWebRTCDataChannel> channel) {
    GstWebRTCDataChannel* key = channel.get();
    auto* wrapper = new DataChannel(std::make_unique<DataChannel::Private>(std::move(channel), &pipeline->bridge()), q);
    channels[key] = wrapper;
    return wrapper;
}

void PeerConnection::Private::onChannelAnnounced(GObjectPtr<GstWebRTCDataChannel> channel) {
    if (closed) {
        return;
    }
    emit q->dataChannel(wrapChannel(std::move(channel)));
}

void PeerConnection::Private::onChannelEvent(GstWebRTCDataChannel* channel, const ChannelEvent& event) {
    auto it = channels.find(channel);
    if (it == channels.end() || !it->second) {
        return;
    }
    QPointer<DataChannel> wrapper = it->second;
    wrapper->internals()->deliver(wrapper, event);
}

void PeerConnection::Private::onIceConnectionState(IceConnectionState state) {
    if (state != IceConnectionState::New) {
        gstReportsIceState = true;
    }
    setIceConnectionState(state);
}

void PeerConnection::Private::onConnectionState(PeerConnectionState state) { setConnectionState(state); }

void PeerConnection::Private::onGatheringState(IceGatheringState state) {
    if (!closed && state != iceGatheringState) {
        iceGatheringState = state;
        emit q->iceGatheringStateChanged(state);
    }
}

void PeerConnection::Private::onSignalingState(SignalingState state) {
    if (!closed && state != signalingState) {
        signalingState = state;
        emit q->signalingStateChanged(state);
    }
}

void PeerConnection::Private::onPipelineError(const QString& message) {
    if (!closed) {
        emit q->errorOccurred(message);
    }
}

void PeerConnection::Private::setIceConnectionState(IceConnectionState state) {
    if (closed || state == iceConnectionState) {
        return;
    }
    iceConnectionState = state;
    emit q->iceConnectionStateChanged(state);
}

void PeerConnection::Private::setConnectionState(PeerConnectionState state) {
    if (closed || state == connectionState) {
        return;
    }
    connectionState = state;
    if (!gstReportsIceState) {
        // webrtcbin 1.22 leaves its ICE state at "new" when only the data
        // channel transport exists; the connection state implies it then.
        static constexpr IceConnectionState implied[] = {IceConnectionState::New,          IceConnectionState::Checking,
                                                         IceConnectionState::Connected,    IceConnectionState::Disconnected,
                                                         IceConnectionState::Failed,       IceConnectionState::Closed};
        setIceConnectionState(implied[int(state)]);
    }
    emit q->connectionStateChanged(state);
}

void PeerConnection::Private::onRemoteTrack(std::shared_ptr<FrameSlot> slot, const QString& msid,
                                            GObjectPtr<GstWebRTCRTPTransceiver> gstTransceiver) {
    if (closed) {
        return;
    }
    auto priv = std::make_unique<MediaStreamTrack::Private>();
    priv->id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    priv->remote = true;
    auto* track = new MediaStreamTrack(std::move(priv), q);
    remoteTracks.append(RemoteTrack{track, std::move(slot), FrameRateMeter(QDateTime::currentMSecsSinceEpoch())});

    auto transceiverPriv = std::make_unique<RtpTransceiver::Private>();
    transceiverPriv->transceiver = std::move(gstTransceiver);
    auto* transceiver = new RtpTransceiver(std::move(transceiverPriv), q);
    transceivers << transceiver;

    // "a=msid:<stream> <track>": the stream is the part before the space.
    QString streamId = msid.section(u' ', 0, 0);
    if (streamId.isEmpty() && remoteDescription) {
        streamId = streamIdOf(remoteDescription->sdp, transceiver->mid());
    }
    auto* stream = new MediaStream(streamId.isEmpty() ? QStringLiteral("default") : streamId, {track}, q);
    emit q->track(TrackEvent{track, {stream}, transceiver});
}

void PeerConnection::Private::onRemoteFrame(const std::shared_ptr<FrameSlot>& slot) {
    QImage frame;
    {
        std::lock_guard lock(slot->mutex);
        frame = std::move(slot->latest);
        slot->latest = QImage();
        slot->posted = false;
    }
    for (const RemoteTrack& remote : remoteTracks) {
        if (remote.slot == slot && remote.track && !frame.isNull()) {
            remote.track->internals()->frameSize = frame.size();
            emit remote.track->frameArrived(frame);
        }
    }
}

PeerConnection::PeerConnection(const Configuration& configuration, QObject* parent)
    : QObject(parent), d(std::make_unique<Private>(this, configuration)) {
    d->build();
}

PeerConnection::~PeerConnection() {
    d->closed = true;
    d->teardown();
}

QString PeerConnection::initError() const { return d->initError; }

int PeerConnection::liveEngineCount() { return LivePipeline::count(); }

QCoro::Task<Result<SessionDescription>> PeerConnection::createOffer() {
    CallbackAwaitable<RequestReply> operation([this](auto done) { d->createSdp(RequestKind::Offer, done); });
    const RequestReply reply = co_await operation;
    co_return reply.error.isEmpty() ? Result<SessionDescription>::success(reply.description)
                                    : Result<SessionDescription>::failure(reply.error);
}

QCoro::Task<Result<SessionDescription>> PeerConnection::createAnswer() {
    CallbackAwaitable<RequestReply> operation([this](auto done) { d->createSdp(RequestKind::Answer, done); });
    const RequestReply reply = co_await operation;
    co_return reply.error.isEmpty() ? Result<SessionDescription>::success(reply.description)
                                    : Result<SessionDescription>::failure(reply.error);
}

QCoro::Task<Status> PeerConnection::setLocalDescription(SessionDescription description) {
    CallbackAwaitable<RequestReply> operation(
        [this, description](auto done) { d->setDescription(true, description, done); });
    const RequestReply reply = co_await operation;
    co_return Status{reply.error};
}

QCoro::Task<Status> PeerConnection::setRemoteDescription(SessionDescription description) {
    CallbackAwaitable<RequestReply> operation(
        [this, description](auto done) { d->setDescription(false, description, done); });
    const RequestReply reply = co_await operation;
    co_return Status{reply.error};
}

QCoro::Task<Status> PeerConnection::addIceCandidate(IceCandidate candidate) {
    CallbackAwaitable<RequestReply> operation([this, candidate](auto done) { d->addIceCandidate(candidate, done); });
    const RequestReply reply = co_await operation;
    co_return Status{reply.error};
}

QCoro::Task<Result<StatsReport>> PeerConnection::getStats() {
    CallbackAwaitable<RequestReply> operation([this](auto done) { d->getStats(done); });
    const RequestReply reply = co_await operation;
    co_return reply.error.isEmpty() ? Result<StatsReport>::success(reply.stats)
                                    : Result<StatsReport>::failure(reply.error);
}

DataChannel* PeerConnection::createDataChannel(const QString& label, const DataChannelInit& init, QString* error) {
    auto fail = [error](QString message) -> DataChannel* {
        if (error != nullptr) {
            *error = std::move(message);
        }
        return nullptr;
    };
    if (QString reason = d->unusableReason(); !reason.isEmpty()) {
        return fail(reason);
    }
    if (init.maxRetransmits && init.maxPacketLifeTime) {
        return fail(QStringLiteral("maxRetransmits and maxPacketLifeTime cannot both be set"));
    }
    const StructurePtr options = channelOptions(init);
    GObjectPtr<GstWebRTCDataChannel> channel;
    g_signal_emit_by_name(d->webrtc.get(), "create-data-channel", label.toUtf8().constData(), options.get(),
                          channel.out());
    if (!channel) {
        return fail(QStringLiteral("webrtcbin refused the data channel \"%1\"").arg(label));
    }
    d->pipeline->bridge().attachChannel(channel.get());
    return d->wrapChannel(std::move(channel));
}

Result<RtpSender*> PeerConnection::addTrack(MediaStreamTrack* track, const QStringList& streamIds) {
    using R = Result<RtpSender*>;
    if (QString reason = d->unusableReason(); !reason.isEmpty()) {
        return R::failure(reason);
    }
    if (track == nullptr || track->remote() || track->readyState() != TrackState::Live ||
        !track->internals()->source) {
        return R::failure(QStringLiteral("only a live local track can be sent"));
    }
    const QList<VideoCodec> codecs = availableVideoCodecs();
    if (codecs.isEmpty()) {
        return R::failure(QStringLiteral("no video encoder is installed"));
    }
    PadPtr pad(gst_element_request_pad_simple(d->webrtc.get(), "sink_%u"));
    if (!pad) {
        return R::failure(QStringLiteral("webrtcbin refused a new media section"));
    }
    if (!streamIds.isEmpty() && g_object_class_find_property(G_OBJECT_GET_CLASS(pad.get()), "msid") != nullptr) {
        g_object_set(pad.get(), "msid", streamIds.first().toUtf8().constData(), nullptr);
    }
    GObjectPtr<GstWebRTCRTPTransceiver> gstTransceiver;
    g_object_get(pad.get(), "transceiver", gstTransceiver.out(), nullptr);
    if (gstTransceiver) {
        g_object_set(gstTransceiver.get(), "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
    }
    auto senderPriv = std::make_unique<RtpSender::Private>();
    senderPriv->track = track;
    senderPriv->source = track->internals()->source;
    senderPriv->pipeline = ElementPtr::ref(d->pipeline->get());
    senderPriv->webrtcPad = std::move(pad);
    senderPriv->mediaSourceId = QStringLiteral("media-source-") + track->id();
    senderPriv->streamId = streamIds.value(0);
    if (Status s = senderPriv->rebuild(codecs.first()); !s.ok()) {
        return R::failure(s.error);
    }
    auto* sender = new RtpSender(std::move(senderPriv), this);
    auto transceiverPriv = std::make_unique<RtpTransceiver::Private>();
    transceiverPriv->transceiver = std::move(gstTransceiver);
    transceiverPriv->sender = sender;
    transceiverPriv->negotiated = [this] { return d->remoteDescription.has_value(); };
    d->transceivers << new RtpTransceiver(std::move(transceiverPriv), this);
    d->senders << sender;
    return R::success(sender);
}

QList<RtpTransceiver*> PeerConnection::getTransceivers() const { return d->transceivers; }
QList<RtpSender*> PeerConnection::getSenders() const { return d->senders; }

std::optional<SessionDescription> PeerConnection::localDescription() const { return d->localDescription; }
std::optional<SessionDescription> PeerConnection::remoteDescription() const { return d->remoteDescription; }
SignalingState PeerConnection::signalingState() const { return d->signalingState; }
IceConnectionState PeerConnection::iceConnectionState() const { return d->iceConnectionState; }
IceGatheringState PeerConnection::iceGatheringState() const { return d->iceGatheringState; }
PeerConnectionState PeerConnection::connectionState() const { return d->connectionState; }

void PeerConnection::close() {
    if (d->closed) {
        return;
    }
    d->closed = true;
    d->teardown();
    d->signalingState = SignalingState::Closed;
    d->iceConnectionState = IceConnectionState::Closed;
    d->connectionState = PeerConnectionState::Closed;
}

}  // namespace corvane::rtc
