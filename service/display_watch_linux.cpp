#include "service/display_watch.h"

#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <xcb/xcb.h>

namespace corvane {

// A connection of its own that asks for no events: it only becomes readable
// when the server goes away (end of stream).
struct DisplayWatch::Connection {
    xcb_connection_t* c = nullptr;
    ~Connection() {
        if (c != nullptr) {
            xcb_disconnect(c);
        }
    }
};

DisplayWatch::DisplayWatch() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        return;
    }
    auto connection = std::make_unique<Connection>();
    connection->c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection->c) == 0) {
        connection_ = std::move(connection);
    }
}

DisplayWatch::~DisplayWatch() = default;

bool DisplayWatch::waitForStopOrLoss(const ipc::StopSignal& stop) {
    if (!connection_) {
        stop.waitFor(-1);
        return false;
    }
    xcb_connection_t* c = connection_->c;
    for (;;) {
        pollfd fds[2] = {{int(stop.nativeHandle()), POLLIN, 0}, {xcb_get_file_descriptor(c), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            stop.waitFor(-1);
            return false;
        }
        if (fds[0].revents != 0) {
            return false;
        }
        // Reading is what lets XCB notice the end of the stream.
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            std::free(event);
        }
        if (xcb_connection_has_error(c) != 0) {
            return true;
        }
    }
}

}  // namespace corvane
