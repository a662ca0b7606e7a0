// webrtcbin's action signals that answer through a GstPromise.
#pragma once

#include "webrtc/internal/main_thread.h"
#include "webrtc/internal/pending_requests.h"

#include <gst/gst.h>

namespace corvane::rtc::detail {

enum class RequestKind { Offer, Answer, SetDescription, Stats };

// Emits `signal` on webrtcbin with a promise (after `argument`, unless it
// is a statistics request) and reads the promise's answer on the thread that
// gives it: the description for offers and answers, the statistics (with the
// selected pair webrtcbin leaves out) for statistics requests, else only an
// error. `onReply` then runs on the main thread, if `alive` still exists.
void emitWithPromise(GstElement* webrtc, const char* signal, gpointer argument, RequestKind kind, AliveRef alive,
                     std::function<void(RequestReply)> onReply);

}  // namespace corvane::rtc::detail
