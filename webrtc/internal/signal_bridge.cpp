/*
 * Connects webrtcbin's signals, the signals of its data channels and the pipeline bus to a
 * SignalBridge. The bridge's post() queues lambdas that later call WebrtcEvents methods. Each
 * handler runs on the GStreamer thread that emitted the signal and copies into its lambda what it
 * needs: strings, converted states and object references. attach connects the element and the bus;
 * detach and detachBus undo those separately. Channels are connected one by one through
 * attachChannel, which onDataChannel calls for each announced channel.
 */
#include "webrtc/internal/signal_bridge.h"

#include "webrtc/internal/receiver_branch.h"

#include <iterator>

namespace corvane::rtc::detail {

namespace {

// data is the SignalBridge that every connection in this file passes as its user data.
const EventPoster& posterOf(gpointer data) { return static_cast<SignalBridge*>(data)->post(); }

void postChannelEvent(gpointer data, GstWebRTCDataChannel* channel, ChannelEvent event) {
    posterOf(data)([channel, event = std::move(event)](WebrtcEvents& e) { e.onChannelEvent(channel, event); });
}

void onChannelOpen(GstWebRTCDataChannel* ch, gpointer data) { postChannelEvent(data, ch, {ChannelEvent::Kind::Open, {}, {}}); }
void onChannelClose(GstWebRTCDataChannel* ch, gpointer data) { postChannelEvent(data, ch, {ChannelEvent::Kind::Close, {}, {}}); }
void onChannelError(GstWebRTCDataChannel* ch, GError* error, gpointer data) {
    postChannelEvent(data, ch, {ChannelEvent::Kind::Error, QString::fromUtf8(messageOf(error, "")), {}});
}
void onChannelText(GstWebRTCDataChannel* ch, gchar* text, gpointer data) {
    postChannelEvent(data, ch, {ChannelEvent::Kind::Text, QString::fromUtf8(text), {}});
}
void onChannelData(GstWebRTCDataChannel* ch, GBytes* bytes, gpointer data) {
    gsize size = 0;
    // A null GBytes gives an empty QByteArray, because size stays 0. Otherwise QByteArray copies
    // the bytes, so the event does not depend on the GBytes after the signal returns.
    const auto* raw = bytes != nullptr ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
    postChannelEvent(data, ch, {ChannelEvent::Kind::Binary, {}, QByteArray(raw, qsizetype(size))});
}
void onChannelLow(GstWebRTCDataChannel* ch, gpointer data) {
    postChannelEvent(data, ch, {ChannelEvent::Kind::BufferedAmountLow, {}, {}});
}

void onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer data) {
    // mline is the index of the media section the candidate belongs to. The candidate text is
    // copied before the lambda is queued.
    posterOf(data)([mline, text = QString::fromUtf8(candidate)](WebrtcEvents& e) { e.onLocalCandidate(mline, text); });
}

void onDataChannel(GstElement*, GstWebRTCDataChannel* channel, gpointer data) {
    // Connect at once, on this thread, so that no message after the
    // announcement can be missed; events are posted behind the announcement.
    static_cast<SignalBridge*>(data)->attachChannel(channel);
    // The lambda holds its own reference to the channel until onChannelAnnounced takes it over.
    posterOf(data)([channel = GObjectPtr<GstWebRTCDataChannel>::ref(channel)](WebrtcEvents& e) mutable {
        e.onChannelAnnounced(std::move(channel));
    });
}

// Our state enums follow webrtcbin's order, except that webrtcbin puts
// "closed" second among the signaling states.
static_assert(int(IceConnectionState::Failed) == GST_WEBRTC_ICE_CONNECTION_STATE_FAILED &&
              int(IceConnectionState::Closed) == GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED);
static_assert(int(PeerConnectionState::Disconnected) == GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED &&
              int(PeerConnectionState::Closed) == GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED);
static_assert(int(IceGatheringState::Complete) == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE);
// These casts depend on the static_asserts above for matching values. Signaling states need a
// table instead, because the two orders differ.
IceConnectionState fromGst(GstWebRTCICEConnectionState state) { return IceConnectionState(state); }
PeerConnectionState fromGst(GstWebRTCPeerConnectionState state) { return PeerConnectionState(state); }
IceGatheringState fromGst(GstWebRTCICEGatheringState state) { return IceGatheringState(state); }
SignalingState fromGst(GstWebRTCSignalingState state) {
    static constexpr SignalingState inGstOrder[] = {
        SignalingState::Stable,          SignalingState::Closed,            SignalingState::HaveLocalOffer,
        SignalingState::HaveRemoteOffer, SignalingState::HaveLocalPranswer, SignalingState::HaveRemotePranswer};
    // A value outside the table falls back to Stable instead of being read past the end.
    return std::size_t(state) < std::size(inGstOrder) ? inGstOrder[state] : SignalingState::Stable;
}

// The state property is read here, on the thread that changed it, so that
// the main thread sees every step in order.
template <typename GstState, auto changed>
void onStateChanged(GstElement* webrtc, GParamSpec* property, gpointer data) {
    GstState state{};  // "new" or "stable", the first value of each
    // The property name comes from the notify signal, so one template serves all four state
    // properties.
    g_object_get(webrtc, g_param_spec_get_name(property), &state, nullptr);
    posterOf(data)([state = fromGst(state)](WebrtcEvents& e) { (e.*changed)(state); });
}

void onPadAdded(GstElement* webrtc, GstPad* pad, gpointer data) {
    // Only src pads carry received media; the sink pads requested for sending also raise pad-added
    // and are ignored here.
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) {
        return;
    }
    // gst_element_get_parent returns a new reference, which pipeline holds. Without a parent there
    // is no pipeline to add a receiver branch to.
    const ElementPtr pipeline(GST_ELEMENT(gst_element_get_parent(webrtc)));
    if (!pipeline) {
        return;
    }
    // The same slot goes to the receiver branch, which posts onRemoteFrame with it, and to
    // onRemoteTrack, so the main thread can match frames to the track.
    auto slot = std::make_shared<FrameSlot>();
    attachReceiver(pipeline.get(), pad, slot, [post = posterOf(data)](std::shared_ptr<FrameSlot> s) {
        post([s](WebrtcEvents& e) { e.onRemoteFrame(s); });
    });
    StringPtr msid;
    // The msid is read only when the pad's class has that property; otherwise the track is posted
    // with an empty msid.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(pad), "msid") != nullptr) {
        g_object_get(pad, "msid", msid.out(), nullptr);
    }
    GObjectPtr<GstWebRTCRTPTransceiver> transceiver;
    g_object_get(pad, "transceiver", transceiver.out(), nullptr);
    posterOf(data)([slot, msid = QString::fromUtf8(msid.get()), transceiver](WebrtcEvents& e) {
        e.onRemoteTrack(slot, msid, transceiver);
    });
}

GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data) {
    // Runs synchronously on the thread that posts the message. Only errors are forwarded, and
    // GST_BUS_PASS leaves every message on the bus for any other watcher.
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        ErrorPtr error;
        gst_message_parse_error(message, error.out(), nullptr);
        const QString text = QStringLiteral("%1: %2").arg(QString::fromUtf8(GST_OBJECT_NAME(GST_MESSAGE_SRC(message))),
                                                          QString::fromUtf8(messageOf(error.get(), "unknown error")));
        posterOf(data)([text](WebrtcEvents& e) { e.onPipelineError(text); });
    }
    return GST_BUS_PASS;
}

}  // namespace

void SignalBridge::attach(GstElement* pipeline, GstElement* webrtc) {
    // Every connection passes this as its user data, which is what lets detach disconnect them all
    // in one call.
    g_signal_connect(webrtc, "on-ice-candidate", G_CALLBACK(onIceCandidate), this);
    g_signal_connect(webrtc, "on-data-channel", G_CALLBACK(onDataChannel), this);
    g_signal_connect(webrtc, "pad-added", G_CALLBACK(onPadAdded), this);
    g_signal_connect(webrtc, "notify::ice-connection-state",
                     G_CALLBACK((onStateChanged<GstWebRTCICEConnectionState, &WebrtcEvents::onIceConnectionState>)),
                     this);
    g_signal_connect(webrtc, "notify::connection-state",
                     G_CALLBACK((onStateChanged<GstWebRTCPeerConnectionState, &WebrtcEvents::onConnectionState>)),
                     this);
    g_signal_connect(webrtc, "notify::ice-gathering-state",
                     G_CALLBACK((onStateChanged<GstWebRTCICEGatheringState, &WebrtcEvents::onGatheringState>)), this);
    g_signal_connect(webrtc, "notify::signaling-state",
                     G_CALLBACK((onStateChanged<GstWebRTCSignalingState, &WebrtcEvents::onSignalingState>)), this);
    const GObjectPtr<GstBus> bus(gst_element_get_bus(pipeline));
    // detachBus removes this handler by setting a null handler on the same bus.
    gst_bus_set_sync_handler(bus.get(), onBusMessage, this, nullptr);
}

// Disconnects every handler on webrtc whose user data is this bridge. The bus handler is not
// affected; detachBus removes it.
void SignalBridge::detach(GstElement* webrtc) { g_signal_handlers_disconnect_by_data(webrtc, this); }

void SignalBridge::detachBus(GstElement* pipeline) {
    const GObjectPtr<GstBus> bus(gst_element_get_bus(pipeline));
    gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
}

void SignalBridge::attachChannel(GstWebRTCDataChannel* channel) {
    // All six handlers pass this as user data, so detachChannel removes them together.
    g_signal_connect(channel, "on-open", G_CALLBACK(onChannelOpen), this);
    g_signal_connect(channel, "on-close", G_CALLBACK(onChannelClose), this);
    g_signal_connect(channel, "on-error", G_CALLBACK(onChannelError), this);
    g_signal_connect(channel, "on-message-string", G_CALLBACK(onChannelText), this);
    g_signal_connect(channel, "on-message-data", G_CALLBACK(onChannelData), this);
    g_signal_connect(channel, "on-buffered-amount-low", G_CALLBACK(onChannelLow), this);
}

void SignalBridge::detachChannel(GstWebRTCDataChannel* channel) { g_signal_handlers_disconnect_by_data(channel, this); }

}  // namespace corvane::rtc::detail
