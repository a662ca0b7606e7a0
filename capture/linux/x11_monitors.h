// The screens of an X display as RANDR reports them.
#pragma once

#include <xcb/xcb.h>

#include <vector>

#include "capture/linux/picture_rect.h"
#include "capture/linux/xcb_handles.h"

namespace corvane::linux_capture {

// Active RANDR monitors in the server's order; the whole root window when
// RANDR lists none.
std::vector<PixelRect> listMonitors(xcb_connection_t* connection, const xcb_screen_t* screen);

// Connects to the display named by DISPLAY. xcb_connect reads the
// authority file through libXau, which keeps its file name in a static
// buffer: connections made by this code are serialised.
XcbConnection connectToDisplay(int& screenNumber);

// The default screen of the connection.
const xcb_screen_t* defaultScreen(xcb_connection_t* connection, int screenNumber);

}  // namespace corvane::linux_capture
