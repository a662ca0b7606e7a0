// A hand-over between threads whose synchronisation ThreadSanitizer cannot
// see, declared to it: GLib's and Qt's thread pools start and feed their
// threads through futexes of their own. Without ThreadSanitizer both calls
// do nothing.
#pragma once

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace corvane {

// The thread that made `object` ready, before another can reach it.
inline void handOver(const void* object) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void*>(object));
#else
    static_cast<void>(object);
#endif
}

// The thread that receives `object`, before it touches it.
inline void takeOver(const void* object) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void*>(object));
#else
    static_cast<void>(object);
#endif
}

}  // namespace corvane
