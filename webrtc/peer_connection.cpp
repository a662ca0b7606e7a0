#include "webrtc/peer_connection.h"

#include "webrtc/async_callback.h"
#include "webrtc/data_channel.h"
#include "webrtc/media_stream.h"
#include "webrtc/rtp_sender.h"
#include "webrtc/internal/data_channel_private.h"
#include "webrtc/internal/gst_runtime.h"
#include "webrtc/internal/ice_servers.h"
#include "webrtc/internal/main_thread.h"
#include "webrtc/internal/receiver_branch.h"
#include "webrtc/internal/rtp_private.h"
#include "webrtc/internal/selected_pair_stats.h"
#include "webrtc/internal/track_private.h"
#include "webrtc/internal/stats_convert.h"

#include <gst/sdp/sdp.h>

#include <QDateTime>
#include <QPointer>
#include <QUuid>
#include <QTimer>
#include <atomic>
#include <map>

namespace corvane::rtc {

using namespace detail;

namespace {

// What a finished GStreamer promise produced, copied off its thread.
struct OpReply {
    QString error;
    SessionDescription description;
    StatsReport stats;
};

enum class OpKind { Offer, Answer, SetDescription, Stats };

constexpr int kCloseGraceMs = 200;

std::atomic<int> liveEngines{0};

QString sdpTypeName(GstWebRTCSDPType type) {
    return QString::fromUtf8(gst_webrtc_sdp_type_to_string(type));
}

std::optional<GstWebRTCSDPType> sdpTypeFromName(const QString& name) {
    if (name == QLatin1String("offer")) {
        return GST_WEBRTC_SDP_TYPE_OFFER;
    }
    if (name == QLatin1String("answer")) {
        return GST_WEBRTC_SDP_TYPE_ANSWER;
    }
    if (name == QLatin1String("pranswer")) {
        return GST_WEBRTC_SDP_TYPE_PRANSWER;
    }
    if (name == QLatin1String("rollback")) {
        return GST_WEBRTC_SDP_TYPE_ROLLBACK;
    }
    return std::nullopt;
}

// "a=mid:" values in the order of the media sections.
QStringList midsOf(const QString& sdp) {
    QStringList mids;
    for (const QString& line : sdp.split(u'\n')) {
        if (line.startsWith(QLatin1String("m="))) {
            mids << QString();
        } else if (line.startsWith(QLatin1String("a=mid:")) && !mids.isEmpty()) {
            mids.last() = line.mid(6).trimmed();
        }
    }
    return mids;
}

// Stream id of the media section with that mid, from "a=msid:<stream> <track>".
QString streamIdOf(const QString& sdp, const QString& mid) {
    QString sectionMid;
    QString sectionStream;
    auto finish = [&]() -> QString { return sectionMid == mid ? sectionStream : QString(); };
    for (const QString& raw : sdp.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("m="))) {
            if (QString found = finish(); !found.isEmpty()) {
                return found;
            }
            sectionMid.clear();
            sectionStream.clear();
        } else if (line.startsWith(QLatin1String("a=mid:"))) {
            sectionMid = line.mid(6);
        } else if (line.startsWith(QLatin1String("a=msid:"))) {
            sectionStream = line.mid(7).section(u' ', 0, 0);
        }
    }
    return finish();
}

// webrtcbin 1.22 leaves "a=msid" out of its descriptions; the partner needs
// it to group tracks into streams, so it is added to our senders' sections
// (the k-th video section belongs to the k-th sender).
QString withStreamIds(const QString& sdp, const QList<QPair<QString, QString>>& streamAndTrack) {
    QStringList lines = sdp.split(QStringLiteral("\r\n"));
    int video = -1;
    bool sectionHasMsid = false;
    int midLine = -1;
    auto flush = [&] {
        if (video >= 0 && video < streamAndTrack.size() && !sectionHasMsid && midLine >= 0 &&
            !streamAndTrack[video].first.isEmpty()) {
            lines.insert(midLine + 1, QStringLiteral("a=msid:%1 %2").arg(streamAndTrack[video].first,
                                                                         streamAndTrack[video].second));
        }
    };
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.startsWith(QLatin1String("m="))) {
            flush();
            if (line.startsWith(QLatin1String("m=video"))) {
                ++video;
            } else {
                video = streamAndTrack.size();  // not ours to annotate
            }
            sectionHasMsid = false;
            midLine = -1;
        } else if (line.startsWith(QLatin1String("a=msid:"))) {
            sectionHasMsid = true;
        } else if (line.startsWith(QLatin1String("a=mid:"))) {
            midLine = i;
        }
    }
    flush();
    return lines.join(QStringLiteral("\r\n"));
}

QString promiseError(const GstStructure* reply) {
    if (reply == nullptr || !gst_structure_has_field(reply, "error")) {
        return {};
    }
    GError* error = nullptr;
    gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
    QString message = error != nullptr ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
    g_clear_error(&error);
    return message;
}

}  // namespace

// What GStreamer's threads get as user data: a weak reference that is checked
// on the main thread before `d` is touched.
struct HandlerLink {
    AliveRef alive;
    PeerConnection::Private* d;
};

class PeerConnection::Private {
public:
    Private(PeerConnection* owner, Configuration configuration) : q(owner), config(std::move(configuration)) {}

    void build();
    void teardown();

    // Pending operations, main thread only.
    using Done = std::function<void(OpReply)>;
    quint64 startOp(const QString& what, Done done);
    void completeOp(quint64 id, OpReply reply);
    void failNow(Done done, QString error);
    void emitWithPromise(const char* signal, OpKind kind, quint64 id, gpointer argument);

    void createSdp(OpKind kind, Done done);
    void setDescription(bool local, SessionDescription description, Done done);

    // Main-thread handlers of posted GStreamer events.
    void onLocalCandidate(guint mline, const QString& candidate);
    void onChannelAnnounced(GObjectPtr<GstWebRTCDataChannel> channel);
    void onChannelEvent(GstWebRTCDataChannel* channel, const ChannelEvent& event);
    DataChannel* wrapChannel(GObjectPtr<GstWebRTCDataChannel> channel);
    void setIceConnectionState(IceConnectionState state);
    void setConnectionState(PeerConnectionState state);

    PeerConnection* q;
    Configuration config;
    QString initError;
    AliveToken alive = makeAliveToken();
    HandlerLink* link = nullptr;
    ElementPtr pipeline;
    GstElement* webrtc = nullptr;  // owned by the pipeline
    bool closed = false;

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

    // Media.
    void onRemoteTrack(std::shared_ptr<FrameSlot> slot, const QString& msid,
                       GObjectPtr<GstWebRTCRTPTransceiver> transceiver);
    void onRemoteFrame(const std::shared_ptr<FrameSlot>& slot);
    void decorateStats(StatsReport& report);
    struct RemoteTrack {
        QPointer<MediaStreamTrack> track;
        std::shared_ptr<FrameSlot> slot;
        quint64 framesAtLastStats = 0;
        qint64 lastStatsMs = 0;
    };
    QList<RemoteTrack> remoteTracks;
    QList<RtpTransceiver*> transceivers;
    QList<RtpSender*> senders;

    struct Pending {
        Done done;
        QTimer* timer;
    };
    std::map<quint64, Pending> pending;
    quint64 nextOp = 1;
};

namespace {

struct PromiseContext {
    AliveRef alive;
    PeerConnection::Private* d;
    quint64 id;
    OpKind kind;
    ElementPtr webrtc;  // for the statistics webrtcbin leaves out
};

void onPromiseReplied(GstPromise* promise, gpointer userData) {
    auto* ctx = static_cast<PromiseContext*>(userData);
    OpReply reply;
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
        reply.error = QStringLiteral("GStreamer dropped the request");
    } else {
        const GstStructure* s = gst_promise_get_reply(promise);
        reply.error = promiseError(s);
        if (reply.error.isEmpty() && (ctx->kind == OpKind::Offer || ctx->kind == OpKind::Answer)) {
            GstWebRTCSessionDescription* desc = nullptr;
            const char* field = ctx->kind == OpKind::Offer ? "offer" : "answer";
            if (s != nullptr) {
                gst_structure_get(s, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &desc, nullptr);
            }
            if (desc == nullptr) {
                reply.error = QStringLiteral("webrtcbin produced no %1").arg(QLatin1String(field));
            } else {
                gchar* text = gst_sdp_message_as_text(desc->sdp);
                reply.description = {sdpTypeName(desc->type), QString::fromUtf8(text)};
                g_free(text);
                gst_webrtc_session_description_free(desc);
            }
        } else if (reply.error.isEmpty() && ctx->kind == OpKind::Stats) {
            reply.stats = convertStats(s);
            appendSelectedPair(ctx->webrtc.get(), reply.stats);
        }
    }
    postToMain(ctx->alive, [d = ctx->d, id = ctx->id, reply = std::move(reply)]() mutable {
        d->completeOp(id, std::move(reply));
    });
}

void freePromiseContext(gpointer data) { delete static_cast<PromiseContext*>(data); }

HandlerLink* linkOf(gpointer data) { return static_cast<HandlerLink*>(data); }

template <typename Fn>
void post(gpointer data, Fn fn) {
    HandlerLink* link = linkOf(data);
    postToMain(link->alive, [d = link->d, fn = std::move(fn)]() mutable { fn(d); });
}

void postChannelEvent(gpointer data, GstWebRTCDataChannel* channel, ChannelEvent event) {
    post(data, [channel, event = std::move(event)](PeerConnection::Private* d) { d->onChannelEvent(channel, event); });
}

void onChannelOpen(GstWebRTCDataChannel* ch, gpointer data) { postChannelEvent(data, ch, {ChannelEvent::Kind::Open, {}, {}}); }
void onChannelClose(GstWebRTCDataChannel* ch, gpointer data) { postChannelEvent(data, ch, {ChannelEvent::Kind::Close, {}, {}}); }
void onChannelError(GstWebRTCDataChannel* ch, GError* error, gpointer data) {
    postChannelEvent(data, ch,
                     {ChannelEvent::Kind::Error, error != nullptr ? QString::fromUtf8(error->message) : QString(), {}});
}
void onChannelText(GstWebRTCDataChannel* ch, gchar* text, gpointer data) {
    postChannelEvent(data, ch, {ChannelEvent::Kind::Text, QString::fromUtf8(text), {}});
}
void onChannelData(GstWebRTCDataChannel* ch, GBytes* bytes, gpointer data) {
    gsize size = 0;
    const auto* raw = bytes != nullptr ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
    postChannelEvent(data, ch, {ChannelEvent::Kind::Binary, {}, QByteArray(raw, qsizetype(size))});
}
void onChannelLow(GstWebRTCDataChannel* ch, gpointer data) {
    postChannelEvent(data, ch, {ChannelEvent::Kind::BufferedAmountLow, {}, {}});
}

void connectChannel(GstWebRTCDataChannel* channel, HandlerLink* link) {
    g_signal_connect(channel, "on-open", G_CALLBACK(onChannelOpen), link);
    g_signal_connect(channel, "on-close", G_CALLBACK(onChannelClose), link);
    g_signal_connect(channel, "on-error", G_CALLBACK(onChannelError), link);
    g_signal_connect(channel, "on-message-string", G_CALLBACK(onChannelText), link);
    g_signal_connect(channel, "on-message-data", G_CALLBACK(onChannelData), link);
    g_signal_connect(channel, "on-buffered-amount-low", G_CALLBACK(onChannelLow), link);
}

void onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer data) {
    post(data, [mline, text = QString::fromUtf8(candidate)](PeerConnection::Private* d) {
        d->onLocalCandidate(mline, text);
    });
}

void onDataChannel(GstElement*, GstWebRTCDataChannel* channel, gpointer data) {
    // Connect at once, on this thread, so that no message after the
    // announcement can be missed; events are posted behind the announcement.
    connectChannel(channel, linkOf(data));
    post(data, [channel = GObjectPtr<GstWebRTCDataChannel>::ref(channel)](PeerConnection::Private* d) mutable {
        d->onChannelAnnounced(std::move(channel));
    });
}

void onIceConnectionState(GstElement* webrtc, GParamSpec*, gpointer data) {
    GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
    g_object_get(webrtc, "ice-connection-state", &state, nullptr);
    post(data, [state](PeerConnection::Private* d) {
        if (state != GST_WEBRTC_ICE_CONNECTION_STATE_NEW) {
            d->gstReportsIceState = true;
        }
        d->setIceConnectionState(IceConnectionState(state));
    });
}

void onConnectionState(GstElement* webrtc, GParamSpec*, gpointer data) {
    GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
    g_object_get(webrtc, "connection-state", &state, nullptr);
    post(data, [state](PeerConnection::Private* d) { d->setConnectionState(PeerConnectionState(state)); });
}

void onGatheringState(GstElement* webrtc, GParamSpec*, gpointer data) {
    GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
    g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
    post(data, [state](PeerConnection::Private* d) {
        const auto next = IceGatheringState(state);
        if (!d->closed && next != d->iceGatheringState) {
            d->iceGatheringState = next;
            emit d->q->iceGatheringStateChanged(next);
        }
    });
}

void onSignalingState(GstElement* webrtc, GParamSpec*, gpointer data) {
    GstWebRTCSignalingState state = GST_WEBRTC_SIGNALING_STATE_STABLE;
    g_object_get(webrtc, "signaling-state", &state, nullptr);
    post(data, [state](PeerConnection::Private* d) {
        const auto next = SignalingState(state);
        if (!d->closed && next != d->signalingState) {
            d->signalingState = next;
            emit d->q->signalingStateChanged(next);
        }
    });
}

void onPadAdded(GstElement* webrtc, GstPad* pad, gpointer data) {
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) {
        return;
    }
    HandlerLink* link = linkOf(data);
    auto slot = std::make_shared<FrameSlot>();
    GstElement* pipeline = GST_ELEMENT(gst_element_get_parent(webrtc));
    if (pipeline == nullptr) {
        return;
    }
    attachReceiver(pipeline, pad, slot,
                   [alive = link->alive, d = link->d](std::shared_ptr<FrameSlot> s) {
                       postToMain(alive, [d, s] { d->onRemoteFrame(s); });
                   });
    gst_object_unref(pipeline);
    gchar* msid = nullptr;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(pad), "msid") != nullptr) {
        g_object_get(pad, "msid", &msid, nullptr);
    }
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(pad, "transceiver", &transceiver, nullptr);
    post(data, [slot, msid = QString::fromUtf8(msid),
                transceiver = GObjectPtr<GstWebRTCRTPTransceiver>(transceiver)](PeerConnection::Private* d) mutable {
        d->onRemoteTrack(slot, msid, std::move(transceiver));
    });
    g_free(msid);
}

GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data) {
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        const QString text = QStringLiteral("%1: %2").arg(
            QString::fromUtf8(GST_OBJECT_NAME(GST_MESSAGE_SRC(message))),
            error != nullptr ? QString::fromUtf8(error->message) : QStringLiteral("unknown error"));
        g_clear_error(&error);
        post(data, [text](PeerConnection::Private* d) {
            if (!d->closed) {
                emit d->q->errorOccurred(text);
            }
        });
    }
    return GST_BUS_PASS;
}

void configureIceAgent(GstElement* webrtc, bool gatherLoopback) {
    GObject* ice = nullptr;
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    if (ice == nullptr) {
        return;
    }
    GObject* agent = nullptr;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent") != nullptr) {
        g_object_get(ice, "agent", &agent, nullptr);
    }
    if (agent != nullptr) {
        // No UPnP port mapping: it multicasts on every interface, and its
        // HTTP server start is not safe with several agents at once.
        // Keep-alives as checks notice a partner that vanished without a goodbye.
        g_object_set(agent, "upnp", FALSE, "keepalive-conncheck", TRUE, nullptr);
        g_object_unref(agent);
    }
    if (gatherLoopback) {
        gboolean added = FALSE;
        g_signal_emit_by_name(ice, "add-local-ip-address", "127.0.0.1", &added);
    }
    g_object_unref(ice);
}

}  // namespace

void PeerConnection::Private::build() {
    initError = ensureGstreamer();
    if (!initError.isEmpty()) {
        return;
    }
    pipeline = ElementPtr(gst_pipeline_new(nullptr));
    webrtc = gst_element_factory_make("webrtcbin", nullptr);
    if (!pipeline || webrtc == nullptr) {
        initError = QStringLiteral("cannot create webrtcbin");
        return;
    }
    gst_object_ref_sink(pipeline.get());
    gst_bin_add(GST_BIN(pipeline.get()), webrtc);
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

    ++liveEngines;
    link = new HandlerLink{alive, this};
    g_signal_connect(webrtc, "on-ice-candidate", G_CALLBACK(onIceCandidate), link);
    g_signal_connect(webrtc, "on-data-channel", G_CALLBACK(onDataChannel), link);
    g_signal_connect(webrtc, "pad-added", G_CALLBACK(onPadAdded), link);
    g_signal_connect(webrtc, "notify::ice-connection-state", G_CALLBACK(onIceConnectionState), link);
    g_signal_connect(webrtc, "notify::connection-state", G_CALLBACK(onConnectionState), link);
    g_signal_connect(webrtc, "notify::ice-gathering-state", G_CALLBACK(onGatheringState), link);
    g_signal_connect(webrtc, "notify::signaling-state", G_CALLBACK(onSignalingState), link);
    GstBus* bus = gst_element_get_bus(pipeline.get());
    gst_bus_set_sync_handler(bus, onBusMessage, link, nullptr);
    gst_object_unref(bus);

    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        initError = QStringLiteral("webrtcbin refused to start");
    }
}

namespace {

// sctpenc waits inside its chain function, holding the stream lock, while
// the association has no room; with the partner gone that wait lasts until
// SCTP gives up, and the state change to NULL would wait with it. Flushing
// its inputs first ends the wait.
void unblockSctpSenders(GstElement* pipeline) {
    GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory* factory = gst_element_get_factory(element);
        if (factory != nullptr && g_strcmp0(GST_OBJECT_NAME(factory), "sctpenc") == 0) {
            GstIterator* pads = gst_element_iterate_sink_pads(element);
            GValue pad = G_VALUE_INIT;
            while (gst_iterator_next(pads, &pad) == GST_ITERATOR_OK) {
                gst_pad_send_event(GST_PAD(g_value_get_object(&pad)), gst_event_new_flush_start());
                g_value_reset(&pad);
            }
            g_value_unset(&pad);
            gst_iterator_free(pads);
        }
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(elements);
}

// Stops and frees a pipeline whose handlers are disconnected already. The
// grace period lets the SCTP stream resets of the closed channels reach the
// partner, so its channels close at once instead of after an ICE timeout.
void retirePipeline(ElementPtr pipeline, HandlerLink* link, int graceMs) {
    auto finish = [pipeline = std::move(pipeline), link]() mutable {
        unblockSctpSenders(pipeline.get());
        // Stops webrtcbin's own thread and every streaming thread before the
        // link they were given goes away.
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        GstBus* bus = gst_element_get_bus(pipeline.get());
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        pipeline.reset();
        delete link;
        --liveEngines;
    };
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || graceMs <= 0 || QCoreApplication::closingDown()) {
        finish();
    } else {
        QTimer::singleShot(graceMs, app, std::move(finish));
    }
}

}  // namespace

void PeerConnection::Private::teardown() {
    for (RtpSender* sender : senders) {
        sender->internals()->detach();
    }
    for (auto& [gstChannel, wrapper] : channels) {
        if (wrapper && wrapper->readyState() == DataChannelState::Open) {
            gst_webrtc_data_channel_close(gstChannel);
        }
        if (wrapper) {
            wrapper->internals()->detach(link);
        } else {
            g_signal_handlers_disconnect_by_data(gstChannel, link);
        }
    }
    const bool hadOpenChannels = !channels.empty();
    channels.clear();
    if (pipeline) {
        g_signal_handlers_disconnect_by_data(webrtc, link);
        webrtc = nullptr;
        retirePipeline(std::move(pipeline), link, hadOpenChannels ? kCloseGraceMs : 0);
    } else {
        delete link;
    }
    link = nullptr;
    std::map<quint64, Pending> failed;
    failed.swap(pending);
    for (auto& [id, op] : failed) {
        delete op.timer;
        postToMain([done = std::move(op.done)] { done(OpReply{QStringLiteral("peer connection closed"), {}, {}}); });
    }
}

quint64 PeerConnection::Private::startOp(const QString& what, Done done) {
    const quint64 id = nextOp++;
    auto* timer = new QTimer(q);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, q, [this, id, what] {
        completeOp(id, OpReply{QStringLiteral("%1 timed out after %2 ms").arg(what).arg(config.operationTimeoutMs), {}, {}});
    });
    timer->start(config.operationTimeoutMs);
    pending.emplace(id, Pending{std::move(done), timer});
    return id;
}

void PeerConnection::Private::completeOp(quint64 id, OpReply reply) {
    auto it = pending.find(id);
    if (it == pending.end()) {
        return;  // timed out earlier, or closed
    }
    Pending op = std::move(it->second);
    pending.erase(it);
    op.timer->deleteLater();
    if (reply.error.isEmpty() && !reply.stats.isEmpty()) {
        decorateStats(reply.stats);
    }
    if (reply.error.isEmpty() && !reply.description.sdp.isEmpty() && !senders.isEmpty()) {
        QList<QPair<QString, QString>> ids;
        for (RtpSender* sender : senders) {
            const auto* p = sender->internals();
            ids.append({p->streamId, p->track ? p->track->id() : QString()});
        }
        reply.description.sdp = withStreamIds(reply.description.sdp, ids);
    }
    op.done(std::move(reply));
}

void PeerConnection::Private::failNow(Done done, QString error) {
    postToMain([done = std::move(done), error = std::move(error)] { done(OpReply{error, {}, {}}); });
}

void PeerConnection::Private::emitWithPromise(const char* signal, OpKind kind, quint64 id, gpointer argument) {
    GstPromise* promise =
        gst_promise_new_with_change_func(onPromiseReplied, new PromiseContext{alive, this, id, kind, ElementPtr::ref(webrtc)}, freePromiseContext);
    if (kind == OpKind::Stats) {
        g_signal_emit_by_name(webrtc, signal, nullptr, promise);
    } else {
        g_signal_emit_by_name(webrtc, signal, argument, promise);
    }
    gst_promise_unref(promise);
}

void PeerConnection::Private::createSdp(OpKind kind, Done done) {
    if (closed || !initError.isEmpty()) {
        return failNow(std::move(done), closed ? QStringLiteral("peer connection closed") : initError);
    }
    const bool offer = kind == OpKind::Offer;
    const quint64 id = startOp(offer ? QStringLiteral("createOffer") : QStringLiteral("createAnswer"), std::move(done));
    emitWithPromise(offer ? "create-offer" : "create-answer", kind, id, nullptr);
}

void PeerConnection::Private::setDescription(bool local, SessionDescription description, Done done) {
    if (closed || !initError.isEmpty()) {
        return failNow(std::move(done), closed ? QStringLiteral("peer connection closed") : initError);
    }
    const auto type = sdpTypeFromName(description.type);
    if (!type) {
        return failNow(std::move(done), QStringLiteral("unknown description type \"%1\"").arg(description.type));
    }
    GstSDPMessage* sdp = nullptr;
    gst_sdp_message_new(&sdp);
    const QByteArray text = description.sdp.toUtf8();
    if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(text.constData()), guint(text.size()), sdp) !=
            GST_SDP_OK ||
        !text.startsWith("v=")) {
        gst_sdp_message_free(sdp);
        return failNow(std::move(done), QStringLiteral("the SDP text cannot be parsed"));
    }
    GstWebRTCSessionDescription* desc = gst_webrtc_session_description_new(*type, sdp);
    const QString what = local ? QStringLiteral("setLocalDescription") : QStringLiteral("setRemoteDescription");
    const quint64 id = startOp(what, [this, local, description, done = std::move(done)](OpReply reply) {
        if (reply.error.isEmpty()) {
            (local ? localDescription : remoteDescription) = description;
            (local ? localMids : remoteMids) = midsOf(description.sdp);
        }
        done(std::move(reply));
    });
    emitWithPromise(local ? "set-local-description" : "set-remote-description", OpKind::SetDescription, id, desc);
    gst_webrtc_session_description_free(desc);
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
    auto priv = std::make_unique<DataChannel::Private>(std::move(channel));
    priv->handlerData_ = link;
    auto* wrapper = new DataChannel(std::move(priv), q);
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
    remoteTracks.append(RemoteTrack{track, std::move(slot), 0, QDateTime::currentMSecsSinceEpoch()});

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

void PeerConnection::Private::decorateStats(StatsReport& report) {
    // webrtcbin knows the RTP side; the frame sizes, rates and encoder settings
    // are ours.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    RtpSender* videoSender = senders.isEmpty() ? nullptr : senders.first();
    detail::SenderBranch* branch = videoSender != nullptr ? videoSender->internals()->branch.get() : nullptr;
    RemoteTrack* remote = remoteTracks.isEmpty() ? nullptr : &remoteTracks.first();
    double receivedRate = -1;
    if (remote != nullptr) {
        const quint64 frames = remote->slot->frames.load();
        const double seconds = double(now - remote->lastStatsMs) / 1000.0;
        receivedRate = seconds > 0 ? double(frames - remote->framesAtLastStats) / seconds : 0;
        remote->framesAtLastStats = frames;
        remote->lastStatsMs = now;
    }
    const double sentRate = branch != nullptr ? branch->measuredFrameRate() : 0;
    for (StatsEntry& e : report) {
        if (e.type == QLatin1String("outbound-rtp") && branch != nullptr) {
            e.values.insert(QStringLiteral("kind"), QStringLiteral("video"));
            e.values.insert(QStringLiteral("mediaSourceId"), videoSender->internals()->mediaSourceId);
            e.values.insert(QStringLiteral("framesPerSecond"), sentRate);
            e.values.insert(QStringLiteral("targetBitrate"), double(branch->targetBitrate()));
            e.values.insert(QStringLiteral("frameWidth"), branch->outputSize().width());
            e.values.insert(QStringLiteral("frameHeight"), branch->outputSize().height());
            e.values.insert(QStringLiteral("encoderImplementation"), QLatin1String(branch->codec().encoder));
        } else if (e.type == QLatin1String("inbound-rtp") && remote != nullptr && remote->track) {
            e.values.insert(QStringLiteral("kind"), QStringLiteral("video"));
            e.values.insert(QStringLiteral("framesPerSecond"), receivedRate);
            const QSize size = remote->track->frameSize();
            if (!size.isEmpty()) {
                e.values.insert(QStringLiteral("frameWidth"), size.width());
                e.values.insert(QStringLiteral("frameHeight"), size.height());
            }
        }
    }
    if (branch != nullptr) {
        const auto* sender = videoSender->internals();
        StatsEntry source;
        source.id = sender->mediaSourceId;
        source.type = QStringLiteral("media-source");
        source.timestamp = double(now);
        source.values.insert(QStringLiteral("kind"), QStringLiteral("video"));
        if (sender->track) {
            source.values.insert(QStringLiteral("trackIdentifier"), sender->track->id());
        }
        if (sender->source) {
            source.values.insert(QStringLiteral("width"), sender->source->size().width());
            source.values.insert(QStringLiteral("height"), sender->source->size().height());
            source.values.insert(QStringLiteral("framesPerSecond"), sender->source->frameRate());
        }
        report << source;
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

int PeerConnection::liveEngineCount() { return liveEngines.load(); }

QCoro::Task<Result<SessionDescription>> PeerConnection::createOffer() {
    CallbackAwaitable<OpReply> operation([this](auto done) { d->createSdp(OpKind::Offer, done); });
    const OpReply reply = co_await operation;
    co_return reply.error.isEmpty() ? Result<SessionDescription>::success(reply.description)
                                    : Result<SessionDescription>::failure(reply.error);
}

QCoro::Task<Result<SessionDescription>> PeerConnection::createAnswer() {
    CallbackAwaitable<OpReply> operation([this](auto done) { d->createSdp(OpKind::Answer, done); });
    const OpReply reply = co_await operation;
    co_return reply.error.isEmpty() ? Result<SessionDescription>::success(reply.description)
                                    : Result<SessionDescription>::failure(reply.error);
}

QCoro::Task<Status> PeerConnection::setLocalDescription(SessionDescription description) {
    CallbackAwaitable<OpReply> operation(
        [this, description](auto done) { d->setDescription(true, description, done); });
    const OpReply reply = co_await operation;
    co_return Status{reply.error};
}

QCoro::Task<Status> PeerConnection::setRemoteDescription(SessionDescription description) {
    CallbackAwaitable<OpReply> operation(
        [this, description](auto done) { d->setDescription(false, description, done); });
    const OpReply reply = co_await operation;
    co_return Status{reply.error};
}

QCoro::Task<Status> PeerConnection::addIceCandidate(IceCandidate candidate) {
    CallbackAwaitable<OpReply> operation([this, candidate](auto done) {
        if (d->closed || !d->initError.isEmpty()) {
            return d->failNow(done, d->closed ? QStringLiteral("peer connection closed") : d->initError);
        }
        QString text = candidate.candidate.trimmed();
        if (text.startsWith(QLatin1String("a="))) {
            text = text.mid(2);
        }
        if (text.isEmpty()) {
            return d->failNow(done, {});  // end of candidates: nothing to do
        }
        if (!text.startsWith(QLatin1String("candidate:"))) {
            return d->failNow(done, QStringLiteral("not an ICE candidate: \"%1\"").arg(text.left(64)));
        }
        int mline = 0;
        if (candidate.sdpMLineIndex && *candidate.sdpMLineIndex >= 0) {
            mline = *candidate.sdpMLineIndex;
        } else if (!candidate.sdpMid.isEmpty()) {
            // With bundling every section shares one transport, so an unknown
            // mid still reaches the right agent through section 0.
            mline = std::max(0, int(d->remoteMids.indexOf(candidate.sdpMid)));
        }
        // webrtcbin keeps candidates that come before the remote description
        // and applies them once it is set.
        g_signal_emit_by_name(d->webrtc, "add-ice-candidate", guint(mline), text.toUtf8().constData());
        d->failNow(done, {});
    });
    const OpReply reply = co_await operation;
    co_return Status{reply.error};
}

QCoro::Task<Result<StatsReport>> PeerConnection::getStats() {
    CallbackAwaitable<OpReply> operation([this](auto done) {
        if (d->closed || !d->initError.isEmpty()) {
            return d->failNow(done, d->closed ? QStringLiteral("peer connection closed") : d->initError);
        }
        const quint64 id = d->startOp(QStringLiteral("getStats"), done);
        d->emitWithPromise("get-stats", OpKind::Stats, id, nullptr);
    });
    const OpReply reply = co_await operation;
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
    if (d->closed || !d->initError.isEmpty()) {
        return fail(d->closed ? QStringLiteral("peer connection closed") : d->initError);
    }
    if (init.maxRetransmits && init.maxPacketLifeTime) {
        return fail(QStringLiteral("maxRetransmits and maxPacketLifeTime cannot both be set"));
    }
    GstStructure* options = gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, gboolean(init.ordered), "protocol",
                                              G_TYPE_STRING, init.protocol.toUtf8().constData(), nullptr);
    if (init.maxRetransmits) {
        gst_structure_set(options, "max-retransmits", G_TYPE_INT, *init.maxRetransmits, nullptr);
    }
    if (init.maxPacketLifeTime) {
        gst_structure_set(options, "max-packet-lifetime", G_TYPE_INT, *init.maxPacketLifeTime, nullptr);
    }
    if (init.negotiatedId) {
        gst_structure_set(options, "negotiated", G_TYPE_BOOLEAN, TRUE, "id", G_TYPE_INT, *init.negotiatedId, nullptr);
    }
    GstWebRTCDataChannel* channel = nullptr;
    g_signal_emit_by_name(d->webrtc, "create-data-channel", label.toUtf8().constData(), options, &channel);
    gst_structure_free(options);
    if (channel == nullptr) {
        return fail(QStringLiteral("webrtcbin refused the data channel \"%1\"").arg(label));
    }
    connectChannel(channel, d->link);
    return d->wrapChannel(GObjectPtr<GstWebRTCDataChannel>(channel));
}

Result<RtpSender*> PeerConnection::addTrack(MediaStreamTrack* track, const QStringList& streamIds) {
    using R = Result<RtpSender*>;
    if (d->closed || !d->initError.isEmpty()) {
        return R::failure(d->closed ? QStringLiteral("peer connection closed") : d->initError);
    }
    if (track == nullptr || track->remote() || track->readyState() != TrackState::Live ||
        !track->internals()->source) {
        return R::failure(QStringLiteral("only a live local track can be sent"));
    }
    const QList<VideoCodec> codecs = availableVideoCodecs();
    if (codecs.isEmpty()) {
        return R::failure(QStringLiteral("no video encoder is installed"));
    }
    GstPad* pad = gst_element_request_pad_simple(d->webrtc, "sink_%u");
    if (pad == nullptr) {
        return R::failure(QStringLiteral("webrtcbin refused a new media section"));
    }
    if (!streamIds.isEmpty() && g_object_class_find_property(G_OBJECT_GET_CLASS(pad), "msid") != nullptr) {
        g_object_set(pad, "msid", streamIds.first().toUtf8().constData(), nullptr);
    }
    GstWebRTCRTPTransceiver* gstTransceiver = nullptr;
    g_object_get(pad, "transceiver", &gstTransceiver, nullptr);
    if (gstTransceiver != nullptr) {
        g_object_set(gstTransceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
    }
    auto senderPriv = std::make_unique<RtpSender::Private>();
    senderPriv->track = track;
    senderPriv->source = track->internals()->source;
    senderPriv->pipeline = d->pipeline.get();
    senderPriv->webrtcPad = pad;
    senderPriv->mediaSourceId = QStringLiteral("media-source-") + track->id();
    senderPriv->streamId = streamIds.value(0);
    RtpSender::Private* raw = senderPriv.get();
    gst_object_unref(pad);  // webrtcbin keeps its request pad
    if (Status s = raw->rebuild(codecs.first()); !s.ok()) {
        if (gstTransceiver != nullptr) {
            g_object_unref(gstTransceiver);
        }
        return R::failure(s.error);
    }
    auto* sender = new RtpSender(std::move(senderPriv), this);
    auto transceiverPriv = std::make_unique<RtpTransceiver::Private>();
    transceiverPriv->transceiver = GObjectPtr<GstWebRTCRTPTransceiver>(gstTransceiver);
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
