// RAII owners for the XCB objects of the Linux capture.
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace corvane::linux_capture {

struct XcbDisconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using XcbConnection = std::unique_ptr<xcb_connection_t, XcbDisconnect>;

// Replies are malloc'ed by XCB.
struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeReply>;

}  // namespace corvane::linux_capture
