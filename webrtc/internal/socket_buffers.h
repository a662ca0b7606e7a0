// Kernel buffers of the UDP socket ICE selected. The data channel's SCTP
// sends bursts of up to its whole window as small datagrams; with the
// system's default buffer the receiving socket overflows whenever its
// thread is not scheduled for a few milliseconds, and every dropped
// datagram halves the sender's congestion window.
#pragma once

#include <gst/gst.h>

namespace corvane::rtc::detail {

// The size asked for each direction. The kernel may grant less (Linux caps
// it at twice net.core.rmem_max / wmem_max).
inline constexpr int kSelectedSocketBuffer = 4 * 1024 * 1024;

// From now on the socket of every pair the agent selects gets the larger
// buffers. `agent` is the NiceAgent of webrtcbin's "ice-agent".
void widenSelectedSocketBuffers(GObject* agent);

}  // namespace corvane::rtc::detail
