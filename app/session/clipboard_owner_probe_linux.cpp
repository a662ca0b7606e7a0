// The X11 probe: a private connection (to the same DISPLAY that Qt uses)
// asks the owner of CLIPBOARD for its TARGETS into a window of its own and
// waits for the SelectionNotify with poll(). Any answer counts, a refusal
// included: the owner is alive, so Qt's read will not hang on it.
#include "app/session/clipboard_owner_probe.h"

#include <QFuture>
#include <QPromise>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include <poll.h>
#include <xcb/xcb.h>

#include <qcoro/qcorofuture.h>

#include "app/core/pool_task.h"

namespace corvane {
namespace {

// Disconnecting on every return path of probe also frees the probe window created on this
// connection.
struct ConnectionCloser {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

// Synchronous round trip; only_if_exists 0 creates the atom if needed, and a failed reply yields
// XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(xcb_intern_atom_reply(c, cookie, nullptr), &free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

bool waitForNotify(xcb_connection_t* c, xcb_window_t window, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Drains every queued event before waiting; the 0x7f mask clears the bit X sets on events
        // sent by another client, which is how an owner delivers SelectionNotify, so without it
        // the answer would never match. Other events are freed and ignored.
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const bool answered = (event->response_type & 0x7f) == XCB_SELECTION_NOTIFY &&
                                  reinterpret_cast<xcb_selection_notify_event_t*>(event)->requestor == window;
            free(event);
            if (answered) {
                return true;
            }
        }
        // A broken connection will deliver nothing more, so waiting on it would only run out the
        // clock.
        if (xcb_connection_has_error(c)) {
            return false;
        }
        // The remainder is taken from the fixed deadline each round, so wakeups do not stretch the
        // limit: with 200 ms and a wakeup after 120 ms, the next poll waits at most 80 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        // The result of poll is not needed: the loop drains events and checks the clock again
        // either way.
        static_cast<void>(poll(&fd, 1, static_cast<int>(left.count())));
    }
}

// Runs on a pool thread; touches nothing but its own connection.
ClipboardOwner probe(std::chrono::milliseconds limit) {
    int screenNumber = 0;
    // A null display name means the DISPLAY environment variable; screenNumber receives its
    // default screen.
    const Connection connection(xcb_connect(nullptr, &screenNumber));
    xcb_connection_t* c = connection.get();
    if (xcb_connection_has_error(c)) {
        return ClipboardOwner::Silent;
    }
    const xcb_atom_t clipboard = atom(c, "CLIPBOARD");
    const xcb_atom_t targets = atom(c, "TARGETS");
    const xcb_atom_t property = atom(c, "CORVANE_CLIPBOARD_PROBE");
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&free)> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr), &free);
    // No reply means the request itself failed, which counts as an unreachable display.
    if (!owner) {
        return ClipboardOwner::Silent;
    }
    if (owner->owner == XCB_WINDOW_NONE) {
        return ClipboardOwner::None;
    }
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    // Walks the roots to the default screen, whose root parents the probe window.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        return ClipboardOwner::Silent;
    }
    const xcb_window_t window = xcb_generate_id(c);
    // An unmapped 1x1 input-only window, needed only as the requestor the owner answers to.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    // The owner must answer with a SelectionNotify to this window, a refusal (property none)
    // included.
    xcb_convert_selection(c, window, clipboard, targets, property, XCB_CURRENT_TIME);
    // Without the flush the requests could sit in the client buffer and the wait would time out.
    xcb_flush(c);
    // The window goes with the connection.
    return waitForNotify(c, window, limit) ? ClipboardOwner::Answers : ClipboardOwner::Silent;
}

}  // namespace

QCoro::Task<ClipboardOwner> probeClipboardOwner(std::chrono::milliseconds limit) {
    // Shared so the pool lambda and this coroutine both keep the promise alive, whichever finishes
    // last.
    auto promise = std::make_shared<QPromise<ClipboardOwner>>();
    QFuture<ClipboardOwner> future = promise->future();
    // Started before handing off so the future is running when the coroutine awaits it.
    promise->start();
    startOnQtPool([promise, limit] {
        promise->addResult(probe(limit));
        promise->finish();
    });
    // The coroutine suspends here; only the pool thread blocks in poll.
    co_return co_await future;
}

}  // namespace corvane
