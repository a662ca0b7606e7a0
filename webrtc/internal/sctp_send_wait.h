#pragma once

namespace corvane::rtc::detail {

// Whether the waits of GStreamer's SCTP encoder for room in the send buffer
// are shortened in this process (see sctp_send_wait.cpp). False where the
// executable does not export the replacement, and on other platforms.
bool sctpSendWaitsShortened();

}  // namespace corvane::rtc::detail
