// GStreamer 1.22's sctpenc, when SCTP's send buffer is full, waits on a
// condition for up to 100 ms and is woken only when a packet goes out. Once
// the whole buffer is in flight, acknowledgements make room but nothing goes
// out, so nothing wakes it: the association idles for the rest of the 100 ms
// and then starts again from a small congestion window. Transfers that fill
// the buffer showed these silences dozens of times (a fifth of a 20 ms link's
// transfer time). This executable provides g_cond_wait_until, which GLib
// allows to return early, and caps the waits of callers in the SCTP plug-in
// at 2 ms; sctpenc then simply tries again. Every other caller gets GLib's
// own wait unchanged.
#include "webrtc/internal/sctp_send_wait.h"

#if defined(__linux__)

#include <dlfcn.h>
#include <glib.h>

#include <cstring>

namespace {

constexpr gint64 kSctpWaitCapMicros = 2000;

using WaitUntil = gboolean (*)(GCond*, GMutex*, gint64);

// GLib's own function, looked up in GLib itself (RTLD_NEXT would depend on
// the load order of whoever defines the replacement).
WaitUntil glibWaitUntil() {
    static const WaitUntil real = [] {
        void* glib = dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
        return glib ? reinterpret_cast<WaitUntil>(dlsym(glib, "g_cond_wait_until")) : nullptr;
    }();
    return real;
}

bool calledFromSctpPlugin(void* returnAddress) {
    Dl_info info{};
    return dladdr(returnAddress, &info) != 0 && info.dli_fname != nullptr &&
           std::strstr(info.dli_fname, "libgstsctp") != nullptr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) gboolean g_cond_wait_until(GCond* cond, GMutex* mutex,
                                                                           gint64 end_time) {
    const WaitUntil real = glibWaitUntil();
    if (calledFromSctpPlugin(__builtin_return_address(0))) {
        const gint64 cap = g_get_monotonic_time() + kSctpWaitCapMicros;
        if (end_time > cap) {
            // An early return counts as a spurious wake-up, which every
            // caller must take anyway.
            real(cond, mutex, cap);
            return TRUE;
        }
    }
    return real(cond, mutex, end_time);
}

namespace corvane::rtc::detail {

bool sctpSendWaitsShortened() {
    const WaitUntil glib = glibWaitUntil();
    return reinterpret_cast<void*>(dlsym(RTLD_DEFAULT, "g_cond_wait_until")) ==
               reinterpret_cast<void*>(&g_cond_wait_until) &&
           glib != nullptr && glib != &g_cond_wait_until;
}

}  // namespace corvane::rtc::detail

#else

namespace corvane::rtc::detail {

bool sctpSendWaitsShortened() { return false; }

}  // namespace corvane::rtc::detail

#endif
