/*
 * Runs a peer connection on a GStreamer pipeline that holds one webrtcbin element. Public methods
 * hand work to Private, which emits webrtcbin action signals and keeps each asynchronous reply in
 * PendingRequests until it arrives or fails. The coroutine methods wrap those callback operations
 * in a CallbackAwaitable and turn the RequestReply into a Result or Status. webrtcbin events reach
 * the WebrtcEvents overrides on the main thread, which update cached state and re-emit Qt signals,
 * mostly ignored once closed is set. build() must run before any operation, and teardown()
 * releases senders, channels, pipeline and pending requests in that order.
 */
#include "webrtc/peer_connection.h"

#include "webrtc/async_callback.h"
#include "webrtc/data_channel.h"
#include "webrtc/media_stream.h"
#include "webrtc/rtp_sender.h"
#include "webrtc/internal/channel_registry.h"
#include "webrtc/internal/gst_runtime.h"
#include "webrtc/internal/live_pipeline.h"
#include "webrtc/internal/pending_requests.h"
#include "webrtc/internal/promise_reply.h"
#include "webrtc/internal/remote_tracks.h"
#include "webrtc/internal/rtp_private.h"
#include "webrtc/internal/sdp_text.h"
#include "webrtc/internal/send_pads.h"
#include "webrtc/internal/session_description.h"
#include "webrtc/internal/signal_bridge.h"
#include "webrtc/internal/stats_convert.h"
#include "webrtc/internal/track_private.h"
#include "webrtc/internal/webrtcbin_setup.h"

#include <QDateTime>
#include <limits>

namespace corvane::rtc {

using namespace detail;

namespace {

// Delay handed to LivePipeline::retire when data channels were open, so their closing can still
// leave before the pipeline is released; without channels the delay is zero.
constexpr int kCloseGraceMs = 200;

// Builds the create-data-channel options: ordered and protocol are always set, each optional field
// only when the init carries it. For example, maxRetransmits = 3 adds max-retransmits=3 and no
// packet-lifetime field.
StructurePtr channelOptions(const DataChannelInit& init) {
    StructurePtr options(gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, gboolean(init.ordered), "protocol",
                                           G_TYPE_STRING, init.protocol.toUtf8().constData(), nullptr));
    if (init.maxRetransmits) {
        gst_structure_set(options.get(), "max-retransmits", G_TYPE_INT, *init.maxRetransmits, nullptr);
    }
    if (init.maxPacketLifeTime) {
        gst_structure_set(options.get(), "max-packet-lifetime", G_TYPE_INT, *init.maxPacketLifeTime, nullptr);
    }
    // A pre-negotiated channel needs both the negotiated flag and its fixed stream id.
    if (init.negotiatedId) {
        gst_structure_set(options.get(), "negotiated", G_TYPE_BOOLEAN, TRUE, "id", G_TYPE_INT, *init.negotiatedId,
                          nullptr);
    }
    return options;
}

// SendRecv, and any value not listed, falls through to webrtcbin's SENDRECV.
GstWebRTCRTPTransceiverDirection toGst(RtpTransceiverDirection direction) {
    switch (direction) {
    case RtpTransceiverDirection::SendOnly:
        return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY;
    case RtpTransceiverDirection::RecvOnly:
        return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY;
    case RtpTransceiverDirection::Inactive:
        return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE;
    case RtpTransceiverDirection::SendRecv:
        break;
    }
    return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV;
}

}  // namespace

// Holds all per-connection state and receives webrtcbin events through WebrtcEvents; q points back
// to the public object so handlers can emit its signals.
class PeerConnection::Private final : public WebrtcEvents {
public:
    // requests takes its timeout from config, which works because config is declared, and so
    // initialised, before requests.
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

    void setIceConnectionState(IceConnectionState state);
    void setConnectionState(PeerConnectionState state);
    QList<QPair<QString, QString>> senderStreams() const;
    // A negotiated section of addTransceiver that waits for its track, with
    // the sink pad webrtcbin gave it; empty when there is none.
    struct ReservedSection {
        RtpTransceiver* transceiver = nullptr;
        PadPtr pad;
    };
    ReservedSection reservedSection() const;
    // The first codec of the section's answer that this side can send.
    const VideoCodec* answeredCodec(RtpTransceiver& transceiver) const;
    std::optional<SentVideoStats> sentVideoStats();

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
    // Set by build() when GStreamer or webrtcbin could not start; while non-empty, unusableReason
    // makes every operation fail with this text.
    QString initError;
    // Passed to the event poster and to every promise emission, so their callbacks are tied to
    // this object's lifetime.
    AliveToken alive = makeAliveToken();
    std::unique_ptr<LivePipeline> pipeline;
    ElementPtr webrtc;
    // Set by close() or the destructor before teardown; afterwards most event handlers ignore
    // input and every operation fails at once.
    bool closed = false;
    PendingRequests requests;

    std::optional<SessionDescription> localDescription;
    std::optional<SessionDescription> remoteDescription;
    // Counts successful remote descriptions; each transceiver's negotiated callback compares it
    // with the count taken when the transceiver was made.
    int remoteDescriptionsSet = 0;
    // Mid of each m-section in order, from the last accepted local description, so a list index is
    // an m-line index.
    QStringList localMids;
    QStringList remoteMids;
    SignalingState signalingState = SignalingState::Stable;
    IceConnectionState iceConnectionState = IceConnectionState::New;
    IceGatheringState iceGatheringState = IceGatheringState::New;
    PeerConnectionState connectionState = PeerConnectionState::New;
    // Becomes true once webrtcbin reports any ICE state other than New; until then
    // setConnectionState derives the ICE state itself.
    bool gstReportsIceState = false;

    ChannelRegistry channels{q};
    RemoteTracks remoteTracks{q};
    // Filled by addTransceiver, by addTrack for new sections, and by incoming tracks.
    QList<RtpTransceiver*> transceivers;
    QList<RtpSender*> senders;
};

// On any failure initError is left non-empty and pipeline may stay null, so webrtc must not be
// used unless unusableReason is empty. The bridge is attached before the state change to PLAYING,
// so it is connected when webrtcbin starts emitting.
void PeerConnection::Private::build() {
    initError = ensureGstreamer();
    if (!initError.isEmpty()) {
        return;
    }
    auto gstPipeline = adoptFloating(gst_pipeline_new(nullptr));
    webrtc = makeWebrtcbin(config);
    if (!gstPipeline || !webrtc) {
        initError = QStringLiteral("cannot create webrtcbin");
        return;
    }
    gst_bin_add(GST_BIN(gstPipeline.get()), webrtc.get());

    auto bridge = std::make_unique<SignalBridge>(EventPoster(alive, this));
    bridge->attach(gstPipeline.get(), webrtc.get());
    pipeline = std::make_unique<LivePipeline>(std::move(gstPipeline), std::move(bridge));
    if (gst_element_set_state(pipeline->get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        initError = QStringLiteral("webrtcbin refused to start");
    }
}

// Senders detach first, then channels close, and whether any were open chooses the grace period.
// The bridge is detached and the webrtcbin reference dropped before the pipeline goes to retire.
// Callers set closed first, so events arriving during teardown are ignored.
void PeerConnection::Private::teardown() {
    for (RtpSender* sender : senders) {
        sender->internals()->detach();
    }
    const bool hadChannels = channels.closeAll();
    if (pipeline) {
        pipeline->bridge().detach(webrtc.get());
        webrtc.reset();
        LivePipeline::retire(std::move(pipeline), hadChannels ? kCloseGraceMs : 0);
    }
    // These complete when this object may be gone already: the handlers
    // composed in createSdp, setDescription and getStats touch it only for
    // replies without an error.
    requests.failAll(QStringLiteral("peer connection closed"));
}

// Closing takes precedence over an init error; an empty result means the connection is usable.
QString PeerConnection::Private::unusableReason() const {
    return closed ? QStringLiteral("peer connection closed") : initError;
}

// done is stored in PendingRequests under a fresh id; the promise callback only forwards the reply
// to that id, so failAll or a timeout can still complete done without a reply.
void PeerConnection::Private::request(const QString& what, const char* signal, gpointer argument, RequestKind kind,
                                      Done done) {
    const quint64 id = requests.start(what, std::move(done));
    emitWithPromise(webrtc.get(), signal, argument, kind, alive,
                    [this, id](RequestReply reply) { requests.complete(id, std::move(reply)); });
}

// When senders exist, a successful offer or answer has its SDP rewritten by withStreamIds with
// each sender's stream id and track id, in sender order.
void PeerConnection::Private::createSdp(RequestKind kind, Done done) {
    if (QString reason = unusableReason(); !reason.isEmpty()) {
        // Returns before touching webrtc, which is null when build failed.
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

// The SDP is parsed into a GStreamer description first; a parse failure completes done with the
// parser's error. Only on success does the handler store the description as given, record its mids
// and, for a remote one, raise remoteDescriptionsSet. A rejected description therefore leaves the
// cached state unchanged.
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
                    remoteDescriptionsSet += local ? 0 : 1;
                }
                done(std::move(reply));
            });
}

// A successful, non-empty report gets the first sender's video figures and the remote track
// figures added, both with the same timestamp now.
void PeerConnection::Private::getStats(Done done) {
    if (QString reason = unusableReason(); !reason.isEmpty()) {
        return PendingRequests::finishLater(std::move(done), reason);
    }
    request(QStringLiteral("getStats"), "get-stats", nullptr, RequestKind::Stats,
            [this, done = std::move(done)](RequestReply reply) {
                if (reply.error.isEmpty() && !reply.stats.isEmpty()) {
                    const qint64 now = QDateTime::currentMSecsSinceEpoch();
                    decorateStats(reply.stats, sentVideoStats(), remoteTracks.stats(now), now);
                }
                done(std::move(reply));
            });
}

// The candidate line is trimmed and a leading "a=" dropped: "a=candidate:1 1 UDP ..." becomes
// "candidate:1 1 UDP ...", while "a=" alone becomes empty and completes without error as the end
// of candidates.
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
        // Only the first 64 characters of the rejected text are quoted.
        return PendingRequests::finishLater(std::move(done),
                                            QStringLiteral("not an ICE candidate: \"%1\"").arg(text.left(64)));
    }
    // A non-negative m-line index takes precedence. Otherwise the mid is looked up among the
    // remote mids, and indexOf's -1 is clamped to 0: with remote mids ["0","1"], mid "1" gives 1
    // and mid "x" gives 0.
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
    // Success is reported straight away, because this emission returns no result to wait for.
    PendingRequests::finishLater(std::move(done), {});
}

// One pair per sender, in sender order: the stream id and the track id, which is empty for a
// sender without a track.
QList<QPair<QString, QString>> PeerConnection::Private::senderStreams() const {
    QList<QPair<QString, QString>> ids;
    for (RtpSender* sender : senders) {
        const auto* p = sender->internals();
        ids.append({p->streamId, p->track ? p->track->id() : QString()});
    }
    return ids;
}

// Returns the first transceiver made by addTransceiver that still has no sender and for which
// webrtcbin already provides a sink pad; reserved sections without a pad are passed over.
PeerConnection::Private::ReservedSection PeerConnection::Private::reservedSection() const {
    for (RtpTransceiver* transceiver : transceivers) {
        if (!transceiver->internals()->reserved || transceiver->sender() != nullptr) {
            continue;
        }
        // webrtcbin gives a sending section its sink pad when it is negotiated.
        if (PadPtr pad = sinkPadOf(webrtc.get(), transceiver->internals()->transceiver.get())) {
            return {transceiver, std::move(pad)};
        }
    }
    return {};
}

// mlineindex is read from the transceiver, and G_MAXUINT stays when it is not set. With no remote
// description, or an index beyond int, there is no answer to read. Encoding names are tried in SDP
// order with a "video/" prefix (VP8 becomes video/VP8), and the first that findVideoCodec knows is
// returned.
const VideoCodec* PeerConnection::Private::answeredCodec(RtpTransceiver& transceiver) const {
    guint mline = G_MAXUINT;
    g_object_get(transceiver.internals()->transceiver.get(), "mlineindex", &mline, nullptr);
    if (!remoteDescription || mline > guint(std::numeric_limits<int>::max())) {
        return nullptr;
    }
    for (const QString& name : encodingNamesOf(remoteDescription->sdp, int(mline))) {
        if (const VideoCodec* codec = findVideoCodec(QStringLiteral("video/") + name)) {
            return codec;
        }
    }
    return nullptr;
}

// Only the first sender is reported, and only when it has a built branch; capture size and frame
// rate are added when that sender has a source.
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

// Forwards a locally gathered candidate with its m-line index; sdpMid is filled only when the last
// local description had a section at that index, and stays empty otherwise.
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

// A channel opened by the partner is wrapped with the pipeline's bridge and handed out through
// dataChannel.
void PeerConnection::Private::onChannelAnnounced(GObjectPtr<GstWebRTCDataChannel> channel) {
    if (closed) {
        return;
    }
    emit q->dataChannel(channels.wrap(std::move(channel), &pipeline->bridge()));
}

// Unlike the other events, this one is passed on even after close; ChannelRegistry handles it.
void PeerConnection::Private::onChannelEvent(GstWebRTCDataChannel* channel, const ChannelEvent& event) {
    channels.deliver(channel, event);
}

// Any report other than New shows webrtcbin tracks ICE itself, and from then on setConnectionState
// stops deriving the ICE state.
void PeerConnection::Private::onIceConnectionState(IceConnectionState state) {
    if (state != IceConnectionState::New) {
        gstReportsIceState = true;
    }
    setIceConnectionState(state);
}

void PeerConnection::Private::onConnectionState(PeerConnectionState state) { setConnectionState(state); }

// Emits only on a real change, and not after close.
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

// Shared by webrtcbin's own report and the state derived in setConnectionState; repeated values
// and changes after close are dropped.
void PeerConnection::Private::setIceConnectionState(IceConnectionState state) {
    if (closed || state == iceConnectionState) {
        return;
    }
    iceConnectionState = state;
    emit q->iceConnectionStateChanged(state);
}

// When the ICE state is derived, iceConnectionStateChanged is emitted before
// connectionStateChanged.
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
        // Indexed by the state's underlying value, so the table follows the enumerator order of
        // PeerConnectionState; for example, a state with value 2 maps to Connected.
        setIceConnectionState(implied[int(state)]);
    }
    emit q->connectionStateChanged(state);
}

// RemoteTracks gets the remote SDP, or an empty string before any remote description, along with
// the msid. The event's transceiver joins transceivers before track is emitted.
void PeerConnection::Private::onRemoteTrack(std::shared_ptr<FrameSlot> slot, const QString& msid,
                                            GObjectPtr<GstWebRTCRTPTransceiver> transceiver) {
    if (closed) {
        return;
    }
    const TrackEvent event = remoteTracks.add(std::move(slot), msid, std::move(transceiver),
                                              remoteDescription ? remoteDescription->sdp : QString());
    transceivers << event.transceiver;
    emit q->track(event);
}

void PeerConnection::Private::onRemoteFrame(const std::shared_ptr<FrameSlot>& slot) { remoteTracks.deliverNewest(slot); }

// build() runs here; if it fails the object still exists, and initError() gives the reason.
PeerConnection::PeerConnection(const Configuration& configuration, QObject* parent)
    : QObject(parent), d(std::make_unique<Private>(this, configuration)) {
    d->build();
}

// closed is set before teardown so that events raised during teardown are ignored; unlike close(),
// the cached states are not rewritten.
PeerConnection::~PeerConnection() {
    d->closed = true;
    d->teardown();
}

QString PeerConnection::initError() const { return d->initError; }

int PeerConnection::liveEngineCount() { return LivePipeline::count(); }

// Each coroutine wraps a Private callback operation in an awaitable, and the reply's error text
// decides between success and failure.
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

// The description is captured by value, so it outlives the call that started the operation; the
// returned Status carries the reply's error text.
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

// Works synchronously, because webrtcbin returns the channel straight from the action signal. The
// two partial-reliability limits exclude each other and are rejected before webrtcbin sees them.
// The new channel is attached to the bridge before it is wrapped, so its events reach
// onChannelEvent.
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
    return d->channels.wrap(std::move(channel), &d->pipeline->bridge());
}

// Accepts only a live local track that has a capture source. A reserved, negotiated section sends
// with the codec from the partner's answer; otherwise webrtcbin is asked for a new send pad and
// the first available codec is used.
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
    Private::ReservedSection reserved = d->reservedSection();
    // A reserved section sends with the codec its answer settled on.
    const VideoCodec* codec =
        reserved.transceiver != nullptr ? d->answeredCodec(*reserved.transceiver) : &codecs.first();
    if (codec == nullptr) {
        return R::failure(QStringLiteral("the partner accepted no codec this side can send"));
    }
    QString error;
    PadPtr pad = reserved.transceiver != nullptr ? std::move(reserved.pad) : newSendPad(d->webrtc.get(), &error);
    if (!pad) {
        return R::failure(error);
    }
    // Set only when the pad's class has an msid property, and only the first stream id is used.
    if (!streamIds.isEmpty() && g_object_class_find_property(G_OBJECT_GET_CLASS(pad.get()), "msid") != nullptr) {
        g_object_set(pad.get(), "msid", streamIds.first().toUtf8().constData(), nullptr);
    }
    auto senderPriv = std::make_unique<RtpSender::Private>();
    senderPriv->track = track;
    senderPriv->source = track->internals()->source;
    senderPriv->pipeline = ElementPtr::ref(d->pipeline->get());
    senderPriv->webrtcPad = std::move(pad);
    senderPriv->mediaSourceId = QStringLiteral("media-source-") + track->id();
    senderPriv->streamId = streamIds.value(0);
    // If the send branch cannot be built, a pad requested here is released again, while a reserved
    // section's pad stays with its transceiver.
    if (Status s = senderPriv->rebuild(*codec); !s.ok()) {
        if (reserved.transceiver == nullptr) {
            gst_element_release_request_pad(d->webrtc.get(), senderPriv->webrtcPad.get());
        }
        return R::failure(s.error);
    }
    auto* sender = new RtpSender(std::move(senderPriv), this);
    d->senders << sender;
    // A reserved section already has its RtpTransceiver, so it only gains the sender.
    if (reserved.transceiver != nullptr) {
        reserved.transceiver->internals()->sender = sender;
        return R::success(sender);
    }
    auto created = std::make_unique<RtpTransceiver::Private>();
    // The transceiver that webrtcbin created with the new pad is read back from that pad.
    g_object_get(sender->internals()->webrtcPad.get(), "transceiver", created->transceiver.out(), nullptr);
    created->sender = sender;
    // The codec may change until a description with this section was answered.
    created->negotiated = [this, before = d->remoteDescriptionsSet] { return d->remoteDescriptionsSet > before; };
    d->transceivers << new RtpTransceiver(std::move(created), this);
    return R::success(sender);
}

// The section is offered with caps built from every available codec and marked reserved, so
// reservedSection can hand it to a later addTrack. Its negotiated callback turns true after the
// next successful remote description.
Result<RtpTransceiver*> PeerConnection::addTransceiver(const QString& kind, RtpTransceiverDirection direction) {
    using R = Result<RtpTransceiver*>;
    if (QString reason = d->unusableReason(); !reason.isEmpty()) {
        return R::failure(reason);
    }
    if (kind != QLatin1String("video")) {
        return R::failure(QStringLiteral("only video transceivers are supported"));
    }
    const QList<VideoCodec> codecs = availableVideoCodecs();
    if (codecs.isEmpty()) {
        return R::failure(QStringLiteral("no video encoder is installed"));
    }
    const CapsPtr caps = rtpCapsOf(codecs);
    auto priv = std::make_unique<RtpTransceiver::Private>();
    g_signal_emit_by_name(d->webrtc.get(), "add-transceiver", toGst(direction), caps.get(), priv->transceiver.out());
    if (!priv->transceiver) {
        return R::failure(QStringLiteral("webrtcbin refused a new media section"));
    }
    priv->reserved = true;
    priv->negotiated = [this, before = d->remoteDescriptionsSet] { return d->remoteDescriptionsSet > before; };
    auto* transceiver = new RtpTransceiver(std::move(priv), this);
    d->transceivers << transceiver;
    return R::success(transceiver);
}

QList<RtpTransceiver*> PeerConnection::getTransceivers() const { return d->transceivers; }
QList<RtpSender*> PeerConnection::getSenders() const { return d->senders; }

std::optional<SessionDescription> PeerConnection::localDescription() const { return d->localDescription; }
std::optional<SessionDescription> PeerConnection::remoteDescription() const { return d->remoteDescription; }
SignalingState PeerConnection::signalingState() const { return d->signalingState; }
IceConnectionState PeerConnection::iceConnectionState() const { return d->iceConnectionState; }
IceGatheringState PeerConnection::iceGatheringState() const { return d->iceGatheringState; }
PeerConnectionState PeerConnection::connectionState() const { return d->connectionState; }

// closed makes a second call a no-op. The states are written directly after teardown, so no change
// signals are emitted for the move to Closed; the setters would refuse anyway once closed is true.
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
