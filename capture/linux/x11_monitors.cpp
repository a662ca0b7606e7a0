/*
 * Opens X connections one at a time, finds the requested screen among the display's roots and
 * lists its RANDR monitors as pixel rectangles, with the whole root window as the fallback.
 * enumeratePlatformMonitors uses these steps to label each monitor with its index and geometry,
 * and returns an empty list when the display or its screen cannot be reached.
 */
#include "capture/linux/x11_monitors.h"

#include <xcb/randr.h>

#include <mutex>

#include "capture/capture_pipeline.h"
#include "capture/linux/xcb_handles.h"
#include "capture/monitor_label.h"

namespace corvane::linux_capture {

XcbConnection connectToDisplay(int& screenNumber) {
    static std::mutex connectMutex;
    std::lock_guard lock(connectMutex);
    return XcbConnection(xcb_connect(nullptr, &screenNumber));
}

const xcb_screen_t* defaultScreen(xcb_connection_t* connection, int screenNumber) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Roots are counted from zero; a screenNumber past the last root yields null.
    for (int i = 0; it.rem > 0; ++i, xcb_screen_next(&it)) {
        if (i == screenNumber) {
            return it.data;
        }
    }
    return nullptr;
}

std::vector<PixelRect> listMonitors(xcb_connection_t* connection, const xcb_screen_t* screen) {
    std::vector<PixelRect> monitors;
    XcbReply<xcb_randr_get_monitors_reply_t> reply(xcb_randr_get_monitors_reply(
        connection, xcb_randr_get_monitors(connection, screen->root, 1), nullptr));
    if (reply) {
        xcb_randr_monitor_info_iterator_t it =
            xcb_randr_get_monitors_monitors_iterator(reply.get());
        for (; it.rem > 0; xcb_randr_monitor_info_next(&it)) {
            monitors.push_back({it.data->x, it.data->y, it.data->width, it.data->height});
        }
    }
    // Also covers a failed RANDR reply, so callers always get at least one rectangle.
    if (monitors.empty()) {
        monitors.push_back({0, 0, screen->width_in_pixels, screen->height_in_pixels});
    }
    return monitors;
}

}  // namespace corvane::linux_capture

namespace corvane {

std::vector<std::string> enumeratePlatformMonitors() {
    std::vector<std::string> labels;
    int screenNumber = 0;
    linux_capture::XcbConnection connection = linux_capture::connectToDisplay(screenNumber);
    if (xcb_connection_has_error(connection.get())) {
        return labels;
    }
    const xcb_screen_t* screen = linux_capture::defaultScreen(connection.get(), screenNumber);
    if (!screen) {
        return labels;
    }
    const auto monitors = linux_capture::listMonitors(connection.get(), screen);
    // The label's index is the position in listMonitors' order, the same order the capture side
    // indexes into.
    for (size_t i = 0; i < monitors.size(); ++i) {
        const auto& m = monitors[i];
        labels.push_back(monitorLabel(static_cast<int>(i), m.x, m.y, m.width, m.height));
    }
    return labels;
}

}  // namespace corvane
