#include "webrtc/internal/webrtcbin_setup.h"

#include "webrtc/internal/ice_servers.h"
#include "webrtc/internal/socket_buffers.h"

#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

namespace corvane::rtc::detail {

namespace {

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
        widenSelectedSocketBuffers(agent.get());
    }
    if (gatherLoopback) {
        gboolean added = FALSE;
        g_signal_emit_by_name(ice.get(), "add-local-ip-address", "127.0.0.1", &added);
    }
}

// Every media section retransmits what the partner reports lost (RTX),
// also the ones webrtcbin makes for a partner's offer.
void askForLostPackets(GstElement*, GstWebRTCRTPTransceiver* transceiver, gpointer) {
    g_object_set(transceiver, "do-nack", TRUE, nullptr);
}

}  // namespace

ElementPtr makeWebrtcbin(const Configuration& config) {
    ElementPtr element = adoptFloating(gst_element_factory_make("webrtcbin", nullptr));
    if (!element) {
        return {};
    }
    GstElement* webrtc = element.get();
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
    g_signal_connect(webrtc, "on-new-transceiver", G_CALLBACK(askForLostPackets), nullptr);
    return element;
}

}  // namespace corvane::rtc::detail
