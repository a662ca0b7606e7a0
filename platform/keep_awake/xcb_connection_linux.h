// One owner for an XCB connection to $DISPLAY.
#pragma once

#include <xcb/xcb.h>

#include <memory>

namespace corvane {

struct XcbDisconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using XcbConnection = std::unique_ptr<xcb_connection_t, XcbDisconnect>;

// Null when no X server can be reached.
inline XcbConnection connectXcb(xcb_screen_t** screen) {
    int screenNumber = 0;
    XcbConnection c(xcb_connect(nullptr, &screenNumber));
    if (!c || xcb_connection_has_error(c.get()) != 0) {
        return nullptr;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c.get()));
    for (int i = 0; i < screenNumber && it.rem > 0; ++i) {
        xcb_screen_next(&it);
    }
    if (it.rem == 0) {
        return nullptr;
    }
    *screen = it.data;
    return c;
}

// Frees an XCB reply.
template <typename T>
using XcbReply = std::unique_ptr<T, decltype(&free)>;

template <typename T>
XcbReply<T> xcbReply(T* reply) {
    return XcbReply<T>(reply, &free);
}

}  // namespace corvane
