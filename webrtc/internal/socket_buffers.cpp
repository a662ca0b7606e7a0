// GIO's headers (pulled in by libnice) name a field "signals", which Qt
// defines as a keyword macro, so they come before any Qt header.
#include <gio/gnetworking.h>
#include <nice/agent.h>

#include "webrtc/internal/socket_buffers.h"

#include "webrtc/internal/gst_ptr.h"

namespace corvane::rtc::detail {

namespace {

void setBuffers(GSocket* socket) {
    // A refusal only leaves the default size; the kernel clamps silently.
    g_socket_set_option(socket, SOL_SOCKET, SO_RCVBUF, kSelectedSocketBuffer, nullptr);
    g_socket_set_option(socket, SOL_SOCKET, SO_SNDBUF, kSelectedSocketBuffer, nullptr);
}

void onSelectedPair(NiceAgent* agent, guint stream, guint component, gchar*, gchar*, gpointer) {
    // None for a relayed pair: libnice keeps the TURN socket to itself.
    GSocket* socket = nice_agent_get_selected_socket(agent, stream, component);
    if (socket == nullptr) {
        return;
    }
    const GObjectPtr<GSocket> owner(socket);
    setBuffers(socket);
}

}  // namespace

void widenSelectedSocketBuffers(GObject* agent) {
    if (NICE_IS_AGENT(agent)) {
        g_signal_connect(agent, "new-selected-pair", G_CALLBACK(onSelectedPair), nullptr);
    }
}

}  // namespace corvane::rtc::detail
