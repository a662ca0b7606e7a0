/*
 * Captures one monitor of the X display as a stream of changed pictures. open connects, picks the
 * monitor, checks DAMAGE and XFIXES, creates a damage object on the root window and a region to
 * receive it, subscribes to cursor changes and attaches a shared-memory segment twice the
 * monitor's size. acquire drains events, clips accumulated damage to the monitor into damage_, and
 * waits with poll until something changed or the deadline passes. _fetchChanged then requests
 * every rectangle into the segment in one round trip and moves those not spanning the full width
 * from the spare half into place. Pointer position and shape are refreshed last. A broken
 * connection leads to close, after which acquire returns Lost.
 */
#include "capture/linux/x11_screen.h"

#include <utility>

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "capture/capture_settings.h"

namespace corvane::linux_capture {
namespace {

// While the pointer is drawn, its position is sampled this often: plain X
// has no motion events on the root window for other clients' windows.
constexpr int kPointerPollMs = 8;

// Blocks for the server's answer to a checked request; only whether an error came back is used.
bool checked(xcb_connection_t* c, xcb_void_cookie_t cookie) {
    xcb_generic_error_t* error = xcb_request_check(c, cookie);
    std::free(error);
    return error == nullptr;
}

// A monotonic clock, so acquire's deadline is unaffected by wall-clock changes.
int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

X11Screen::~X11Screen() {
    close();
}

std::string X11Screen::open(int monitorIndex) {
    // Reopening starts from nothing: the earlier connection, its server objects and the segment
    // are released first.
    close();
    int screenNumber = 0;
    XcbConnection connection = connectToDisplay(screenNumber);
    if (xcb_connection_has_error(connection.get())) {
        return "xcb_connect";
    }
    xcb_connection_t* c = connection.get();
    screen_ = defaultScreen(c, screenNumber);
    if (!screen_) {
        return "xcb_connect";
    }
    const auto monitors = listMonitors(c, screen_);
    // listMonitors never returns an empty list, so there is always a monitor to pick from.
    monitor_ = monitors[chooseMonitor(monitorIndex, static_cast<int>(monitors.size()))];
    // Clearing the low bit rounds down to even, e.g. 1367 becomes 1366; monitor_ keeps the odd
    // size for fetching.
    width_ = monitor_.width & ~1;
    height_ = monitor_.height & ~1;
    // A monitor one pixel wide or high rounds to zero here.
    if (width_ < 2 || height_ < 2) {
        return "RANDR";
    }

    // These extensions require their version to be negotiated before other requests are used.
    XcbReply<xcb_damage_query_version_reply_t> damage(
        xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    XcbReply<xcb_xfixes_query_version_reply_t> xfixes(
        xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
    const xcb_query_extension_reply_t* damageExt = xcb_get_extension_data(c, &xcb_damage_id);
    const xcb_query_extension_reply_t* xfixesExt = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!damage || !damageExt || !damageExt->present) {
        return "DAMAGE";
    }
    if (!xfixes || !xfixesExt || !xfixesExt->present) {
        return "XFIXES";
    }
    // Extension events arrive at codes offset from first_event; _handleEvents compares against
    // base plus notify code.
    damageEvent_ = damageExt->first_event;
    xfixesEvent_ = xfixesExt->first_event;

    damageObject_ = xcb_generate_id(c);
    region_ = xcb_generate_id(c);
    // NON_EMPTY notifies once when damage goes from empty to non-empty; _takeDamage re-arms it by
    // subtracting. The region starts with no rectangles.
    if (!checked(c, xcb_damage_create_checked(c, damageObject_, screen_->root,
                                              XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY)) ||
        !checked(c, xcb_xfixes_create_region_checked(c, region_, 0, nullptr))) {
        return "DAMAGE";
    }
    xcb_xfixes_select_cursor_input(c, screen_->root, XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
    // Stored only after the checks: an early return drops the local connection, and the server
    // frees what was created with it.
    connection_ = std::move(connection);
    if (!_attachShm()) {
        close();
        return "MIT-SHM";
    }
    // The first acquire fetches the whole monitor and announces the pointer shape.
    damagePending_ = false;
    fullFetchPending_ = true;
    damage_.clear();
    changed_.clear();
    shapePending_ = true;
    pointerMoved_ = true;
    pointerWanted_ = false;
    return {};
}

void X11Screen::close() {
    _detachShm();
    connection_.reset();  // the server frees the damage object and region with the connection
    screen_ = nullptr;
}

bool X11Screen::_attachShm() {
    xcb_connection_t* c = connection_.get();
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
    if (!ext || !ext->present) {
        return false;
    }
    // The monitor's copy, then room for the fetched rectangles: they are
    // disjoint, so together never larger than the monitor.
    const size_t bytes = static_cast<size_t>(monitor_.width) * monitor_.height * 4 * 2;
    // A new private segment readable and writable by this user only.
    shmId_ = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shmId_ < 0) {
        return false;
    }
    void* address = shmat(shmId_, nullptr, 0);
    // shmat reports failure as (void*)-1, not null.
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(shmId_, IPC_RMID, nullptr);
        shmId_ = -1;
        return false;
    }
    pixels_ = static_cast<uint8_t*>(address);
    shmSegment_ = xcb_generate_id(c);
    const bool attached =
        checked(c, xcb_shm_attach_checked(c, shmSegment_, static_cast<uint32_t>(shmId_), 0));
    // Marked for removal now: it disappears once both sides have detached,
    // even if this process dies.
    shmctl(shmId_, IPC_RMID, nullptr);
    // The local mapping stays attached; _detachShm releases it.
    if (!attached) {
        shmSegment_ = 0;
    }
    return attached;
}

void X11Screen::_detachShm() {
    // The detach request is only sent over a live connection, and flushed before close resets the
    // connection.
    if (shmSegment_ != 0 && connection_ && !xcb_connection_has_error(connection_.get())) {
        xcb_shm_detach(connection_.get(), shmSegment_);
        xcb_flush(connection_.get());
    }
    shmSegment_ = 0;
    if (pixels_) {
        shmdt(pixels_);
        pixels_ = nullptr;
    }
    shmId_ = -1;
}

bool X11Screen::_handleEvents() {
    xcb_connection_t* c = connection_.get();
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        // The high bit marks events sent by other clients; masking lets those match too.
        const uint8_t type = event->response_type & 0x7F;
        if (type == damageEvent_ + XCB_DAMAGE_NOTIFY) {
            damagePending_ = true;
        } else if (type == xfixesEvent_ + XCB_XFIXES_CURSOR_NOTIFY) {
            shapePending_ = true;
        }
        std::free(event);
    }
    // False once the connection is broken; acquire then closes and reports Lost.
    return !xcb_connection_has_error(c);
}

bool X11Screen::_takeDamage() {
    xcb_connection_t* c = connection_.get();
    // Takes the accumulated damage and re-arms the notification.
    xcb_damage_subtract(c, damageObject_, XCB_NONE, region_);
    XcbReply<xcb_xfixes_fetch_region_reply_t> reply(
        xcb_xfixes_fetch_region_reply(c, xcb_xfixes_fetch_region(c, region_), nullptr));
    if (!reply) {
        // What changed is unknown: take everything.
        fullFetchPending_ = true;
        return true;
    }
    const xcb_rectangle_t* rects = xcb_xfixes_fetch_region_rectangles(reply.get());
    const int count = xcb_xfixes_fetch_region_rectangles_length(reply.get());
    bool touches = false;
    for (int i = 0; i < count; ++i) {
        // Damage is in root coordinates; clipping drops rectangles on other monitors and the rest
        // are moved to monitor coordinates. Returning false lets acquire keep waiting when only
        // other monitors changed.
        const PixelRect r = intersect({rects[i].x, rects[i].y, rects[i].width, rects[i].height},
                                      monitor_);
        if (!r.empty()) {
            damage_.push_back({r.x - monitor_.x, r.y - monitor_.y, r.width, r.height});
            touches = true;
        }
    }
    return touches;
}

namespace {

// Requests for the rectangles go out together, so each costs little more
// than its pixels (corvane_capture_bench fetch: 24 scattered icons take
// 48 µs one by one, 1.1 ms as one box). The bounding box is taken only when it is
// hardly larger than the rectangles, or for a region of very many pieces.
constexpr size_t kMaxFetchRects = 256;

// Damage kept over a failed fetch may overlap newer damage; the spare half of
// the memory holds only disjoint rectangles, so such damage is taken whole too.
std::vector<PixelRect> fetchPlan(const std::vector<PixelRect>& damage, int64_t monitorArea) {
    PixelRect box;
    int64_t area = 0;
    for (const PixelRect& r : damage) {
        box = boundingBox(box, r);
        area += r.area();
    }
    // The box is taken when it is at most a quarter larger than the rectangles: two touching
    // 100×100 rectangles give a 200×100 box, 80000 ≤ 100000. A total area above the monitor's can
    // only come from overlaps, which the spare half cannot hold.
    if (damage.size() > kMaxFetchRects || box.area() * 4 <= area * 5 || area > monitorArea) {
        return {box};
    }
    return damage;
}

}  // namespace

AcquireStatus X11Screen::_fetchChanged() {
    xcb_connection_t* c = connection_.get();
    const std::vector<PixelRect> rects =
        fullFetchPending_ ? std::vector<PixelRect>{{0, 0, monitor_.width, monitor_.height}}
                          : fetchPlan(damage_, int64_t{monitor_.width} * monitor_.height);
    // The monitor's copy fills the first monitorBytes of the segment; the spare half begins right
    // after.
    const size_t monitorBytes = static_cast<size_t>(pitch()) * monitor_.height;
    // All requests go out before the first reply is awaited: one round trip.
    std::vector<xcb_shm_get_image_cookie_t> cookies;
    std::vector<size_t> offsets;
    size_t spare = monitorBytes;
    for (const PixelRect& r : rects) {
        // A full-width band lands in place; anything else in the spare half.
        const bool inPlace = r.width == monitor_.width;
        // Spare rectangles are packed one after another: on a 1920-wide monitor a 100×50 one takes
        // 20000 bytes and the next starts that much later.
        const size_t offset = inPlace ? static_cast<size_t>(r.y) * pitch() : spare;
        if (!inPlace) {
            spare += static_cast<size_t>(r.area()) * 4;
        }
        offsets.push_back(offset);
        cookies.push_back(xcb_shm_get_image(
            c, screen_->root, static_cast<int16_t>(monitor_.x + r.x),
            static_cast<int16_t>(monitor_.y + r.y), static_cast<uint16_t>(r.width),
            static_cast<uint16_t>(r.height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, shmSegment_,
            static_cast<uint32_t>(offset)));
    }
    bool fetched = true;
    // Every reply is awaited even after a failure, so no cookie is left unread.
    for (const xcb_shm_get_image_cookie_t& cookie : cookies) {
        XcbReply<xcb_shm_get_image_reply_t> image(xcb_shm_get_image_reply(c, cookie, nullptr));
        fetched = fetched && image != nullptr;
    }
    // damage_ and fullFetchPending_ are left as they were, so the next acquire fetches the same
    // area again.
    if (!fetched) {
        if (xcb_connection_has_error(c)) {
            close();
            return AcquireStatus::Lost;
        }
        return AcquireStatus::Failed;
    }
    for (size_t i = 0; i < rects.size(); ++i) {
        const PixelRect& r = rects[i];
        if (r.width == monitor_.width) {
            continue;
        }
        const size_t rowBytes = static_cast<size_t>(r.width) * 4;
        // Rows are packed at rowBytes apart in the spare half and pitch apart in the copy.
        for (int row = 0; row < r.height; ++row) {
            std::memcpy(pixels_ + static_cast<size_t>(r.y + row) * pitch() + r.x * size_t{4},
                        pixels_ + offsets[i] + row * rowBytes, rowBytes);
        }
    }
    // Reports what was fetched, which may be a bounding box or the whole monitor rather than the
    // exact damage.
    changed_ = rects;
    damage_.clear();
    fullFetchPending_ = false;
    return AcquireStatus::Frame;
}

bool X11Screen::_queryPointer() {
    xcb_connection_t* c = connection_.get();
    XcbReply<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(c, xcb_query_pointer(c, screen_->root), nullptr));
    if (!reply) {
        return false;
    }
    // Monitor coordinates; they fall outside the monitor when the pointer is on another one.
    const int x = reply->root_x - monitor_.x;
    const int y = reply->root_y - monitor_.y;
    if (x != pointerX_ || y != pointerY_) {
        pointerX_ = x;
        pointerY_ = y;
        pointerMoved_ = true;
    }
    return true;
}

bool X11Screen::_fetchCursor() {
    xcb_connection_t* c = connection_.get();
    XcbReply<xcb_xfixes_get_cursor_image_reply_t> reply(
        xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr));
    if (!reply) {
        return false;
    }
    const uint32_t* argb = xcb_xfixes_get_cursor_image_cursor_image(reply.get());
    RawPointerShape shape;
    shape.type = PointerShapeType::Color;
    shape.width = reply->width;
    shape.height = reply->height;
    shape.pitch = reply->width * 4;
    shape.hotX = reply->xhot;
    shape.hotY = reply->yhot;
    shape.bytes.resize(static_cast<size_t>(shape.pitch) * shape.height);
    // X cursors carry premultiplied alpha; the blend expects straight alpha.
    for (size_t i = 0; i < static_cast<size_t>(shape.width) * shape.height; ++i) {
        const uint32_t p = argb[i];
        const uint32_t a = p >> 24;
        uint8_t* out = shape.bytes.data() + i * 4;
        for (int ch = 0; ch < 3; ++ch) {
            // Channel 0 is the low byte, so the output bytes are in B, G, R, A order.
            const uint32_t v = (p >> (8 * ch)) & 0xFF;
            out[ch] = static_cast<uint8_t>(a ? std::min<uint32_t>(255, v * 255 / a) : 0);
        }
        out[3] = static_cast<uint8_t>(a);
    }
    shape_ = std::move(shape);
    return true;
}

AcquireStatus X11Screen::acquire(int timeoutMs, bool wantPointer, AcquiredFrame& info) {
    if (!connection_) {
        return AcquireStatus::Lost;
    }
    xcb_connection_t* c = connection_.get();
    const int64_t deadline = steadyMs() + timeoutMs;
    for (;;) {
        // The pointer is sampled on every pass while it is drawn; a failed query is treated like a
        // lost connection.
        if ((wantPointer && !_queryPointer()) || !_handleEvents()) {
            close();
            return AcquireStatus::Lost;
        }
        // Switching the pointer drawing on or off changes the picture as well.
        // Damage left by a failed fetch is fetched again without waiting for more.
        const bool repeat = std::exchange(repeatPending_, false);
        bool changed = (wantPointer && (pointerMoved_ || shapePending_)) ||
                       wantPointer != pointerWanted_ || repeat || fullFetchPending_ ||
                       !damage_.empty();
        if (damagePending_) {
            damagePending_ = false;
            // _takeDamage runs even when changed is already true, so the damage is consumed and
            // the notification re-armed.
            changed = _takeDamage() || changed;
        }
        if (changed) {
            break;
        }
        const int64_t remaining = deadline - steadyMs();
        if (remaining <= 0) {
            return AcquireStatus::Timeout;
        }
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        // Wakes on any X event; while the pointer is drawn, at least every kPointerPollMs to
        // resample it.
        poll(&p, 1,
             static_cast<int>(wantPointer ? std::min<int64_t>(remaining, kPointerPollMs)
                                          : remaining));
    }

    // Pointer-only and repeated frames report no changed rectangles.
    changed_.clear();
    if (fullFetchPending_ || !damage_.empty()) {
        const AcquireStatus fetched = _fetchChanged();
        if (fetched != AcquireStatus::Frame) {
            return fetched;
        }
    }
    if (!wantPointer) {
        // Without a drawn pointer the position is still read once per frame.
        _queryPointer();
    }
    // Set only after a successful fetch; an earlier failure leaves the old value, so the switch
    // still counts as a change next time.
    pointerWanted_ = wantPointer;
    info.pointerUpdated = true;
    info.pointerX = pointerX_;
    info.pointerY = pointerY_;
    info.pointerVisible = true;
    info.newShapeSize = 0;
    pointerMoved_ = false;
    // If fetching the cursor fails, shapePending_ stays set and the next acquire tries again;
    // newShapeSize 0 means no new shape.
    if (shapePending_ && _fetchCursor()) {
        shapePending_ = false;
        info.newShapeSize = static_cast<uint32_t>(shape_.bytes.size());
    }
    return AcquireStatus::Frame;
}

bool X11Screen::readPointerShape(RawPointerShape& shape) const {
    shape = shape_;
    // False until a shape has been fetched.
    return !shape.bytes.empty();
}

}  // namespace corvane::linux_capture
