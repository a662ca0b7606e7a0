// The pixel is drawn on the root window of the default screen; a 24-bit
// TrueColor visual takes red in the high byte.
#include "platform/keep_awake/pulse_canvas.h"
#include "platform/keep_awake/xcb_connection_linux.h"

namespace corvane {
namespace {

class XcbPulseCanvas : public PulseCanvas {
public:
    XcbPulseCanvas(XcbConnection connection, xcb_screen_t* screen)
        : connection_(std::move(connection)), root_(screen->root), gc_(xcb_generate_id(connection_.get())) {
        xcb_create_gc(connection_.get(), gc_, root_, 0, nullptr);
    }
    ~XcbPulseCanvas() override { xcb_free_gc(connection_.get(), gc_); }

    bool paint(int toggle) override {
        xcb_connection_t* c = connection_.get();
        const uint32_t colour = toggle == 0 ? 0x010000 : 0x010101;
        xcb_change_gc(c, gc_, XCB_GC_FOREGROUND, &colour);
        const xcb_point_t point{0, 0};
        xcb_generic_error_t* error =
            xcb_request_check(c, xcb_poly_point_checked(c, XCB_COORD_MODE_ORIGIN, root_, gc_, 1, &point));
        if (error != nullptr) {
            free(error);
            return false;
        }
        return xcb_connection_has_error(c) == 0;
    }

private:
    XcbConnection connection_;
    xcb_window_t root_;
    xcb_gcontext_t gc_;
};

}  // namespace

std::unique_ptr<PulseCanvas> PulseCanvas::open() {
    xcb_screen_t* screen = nullptr;
    XcbConnection c = connectXcb(&screen);
    if (!c) {
        return nullptr;
    }
    return std::make_unique<XcbPulseCanvas>(std::move(c), screen);
}

}  // namespace corvane
