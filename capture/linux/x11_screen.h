// One monitor of the X display as a source of changed pictures: DAMAGE tells
// which rectangles changed, only those are fetched through MIT-SHM into a
// kept copy of the monitor, XFIXES gives the pointer's shape. Used by one thread at a time (the starting
// thread, then the capture thread).
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <vector>

#include "capture/capture_pipeline.h"
#include "capture/linux/picture_rect.h"
#include "capture/linux/x11_monitors.h"
#include "capture/linux/xcb_handles.h"

namespace corvane::linux_capture {

class X11Screen {
public:
    X11Screen() = default;
    ~X11Screen();
    X11Screen(const X11Screen&) = delete;
    X11Screen& operator=(const X11Screen&) = delete;

    // Connects and prepares the monitor (index past the last or negative: 0).
    // Returns "" or the error text.
    std::string open(int monitorIndex);
    // Drops the connection and every server object.
    void close();
    bool isOpen() const { return connection_ != nullptr; }

    // Output size: the monitor's, rounded down to even numbers because the
    // encoders work on 4:2:0 pictures.
    int width() const { return width_; }
    int height() const { return height_; }

    AcquireStatus acquire(int timeoutMs, bool wantPointer, AcquiredFrame& info);
    // The next acquire delivers the picture even when nothing changed: a
    // decoder that joined late asks for a key frame of a still screen.
    void deliverAgain() { repeatPending_ = true; }
    // The whole monitor as of the last acquired frame, BGRX; kept up to date
    // by every acquire, read it before the next one.
    const uint8_t* pixels() const { return pixels_; }
    int pitch() const { return monitor_.width * 4; }
    // What the last acquired frame brought in (monitor coordinates, disjoint);
    // empty when only the pointer moved or the picture is delivered again.
    const std::vector<PixelRect>& changedRects() const { return changed_; }
    // The pointer shape announced by the last acquired frame.
    bool readPointerShape(RawPointerShape& shape) const;

private:
    bool _attachShm();
    void _detachShm();
    bool _handleEvents();
    bool _takeDamage();
    AcquireStatus _fetchChanged();
    bool _queryPointer();
    bool _fetchCursor();

    XcbConnection connection_;
    const xcb_screen_t* screen_ = nullptr;
    PixelRect monitor_;  // root window coordinates
    int width_ = 0;
    int height_ = 0;

    uint8_t damageEvent_ = 0;
    uint8_t xfixesEvent_ = 0;
    uint32_t damageObject_ = 0;
    uint32_t region_ = 0;
    bool damagePending_ = false;
    bool fullFetchPending_ = true;  // the first acquire fetches the whole monitor
    std::vector<PixelRect> damage_;  // changed since the last fetch, not yet fetched
    std::vector<PixelRect> changed_;
    bool repeatPending_ = false;
    bool shapePending_ = true;

    uint32_t shmSegment_ = 0;
    int shmId_ = -1;
    uint8_t* pixels_ = nullptr;  // the monitor, then as much again for fetched rectangles

    int pointerX_ = -1;
    int pointerY_ = -1;
    bool pointerMoved_ = true;
    bool pointerWanted_ = false;  // whether the last picture was for a drawn pointer
    RawPointerShape shape_;
};

}  // namespace corvane::linux_capture
