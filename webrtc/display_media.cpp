/*
 * Lists the monitors of an X display through XCB and RANDR, and starts capturing one of them.
 * getDesktopSources opens its own connection for each call and asks RANDR for the active monitors
 * of the display's screen root. If there are none, it falls back to a single source covering the
 * whole root window. getDisplayMedia picks a source by id and passes its geometry to the X11 video
 * source, then wraps that source in a new stream with one track.
 */
#include "webrtc/display_media.h"

#include "webrtc/internal/track_private.h"

#include <QUuid>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace corvane::rtc {

namespace {

// An explicit display wins, then DISPLAY. An empty result makes getDesktopSources return no
// sources.
QString displayName(const QString& display) {
    if (!display.isEmpty()) {
        return display;
    }
    const char* env = std::getenv("DISPLAY");
    return env != nullptr ? QString::fromLocal8Bit(env) : QString();
}

// Owns one reply of XCB, which allocates them with malloc.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeReply>;

// Owns one XCB connection.
struct XcbConnection {
    // xcb_connect also stores the screen number named in the display string, for example 1 for
    // ":0.1".
    explicit XcbConnection(const QString& display) : c(xcb_connect(display.toLocal8Bit().constData(), &screenNumber)) {}
    ~XcbConnection() { xcb_disconnect(c); }
    bool ok() const { return xcb_connection_has_error(c) == 0; }
    xcb_connection_t* c;
    int screenNumber = 0;
};

// Steps forward `number` screens. Returns nullptr if the server has fewer screens than that.
xcb_screen_t* screenOf(xcb_connection_t* c, int number) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; it.rem > 0 && i < number; ++i) {
        xcb_screen_next(&it);
    }
    return it.rem > 0 ? it.data : nullptr;
}

}  // namespace

QList<DesktopSource> getDesktopSources(const QString& display) {
    QList<DesktopSource> sources;
    const QString name = displayName(display);
    if (name.isEmpty()) {
        return sources;
    }
    XcbConnection x(name);
    if (!x.ok()) {
        return sources;
    }
    xcb_screen_t* screen = screenOf(x.c, x.screenNumber);
    if (screen == nullptr) {
        return sources;
    }
    // The argument 1 asks for active monitors only. A failed request yields a null reply, which
    // leads to the root-window fallback below.
    const XcbReply<xcb_randr_get_monitors_reply_t> monitors(
        xcb_randr_get_monitors_reply(x.c, xcb_randr_get_monitors(x.c, screen->root, 1), nullptr));
    if (monitors) {
        xcb_randr_monitor_info_iterator_t it = xcb_randr_get_monitors_monitors_iterator(monitors.get());
        for (int index = 0; it.rem > 0; xcb_randr_monitor_info_next(&it), ++index) {
            const xcb_randr_monitor_info_t* m = it.data;
            DesktopSource s;
            // Ids follow RANDR order, so the third monitor gets "screen:2:0". An id can name a
            // different monitor if the layout changes between listing and capture.
            s.id = QStringLiteral("screen:%1:0").arg(index);
            s.type = QStringLiteral("screen");
            s.geometry = QRect(m->x, m->y, m->width, m->height);
            // One extra round trip per monitor to fetch its name. If that fails, the name falls
            // back to a 1-based "Screen n".
            const XcbReply<xcb_get_atom_name_reply_t> atom(
                xcb_get_atom_name_reply(x.c, xcb_get_atom_name(x.c, m->name), nullptr));
            // The atom name is not nul-terminated, so its length is passed explicitly.
            s.name = atom ? QString::fromLatin1(xcb_get_atom_name_name(atom.get()),
                                                xcb_get_atom_name_name_length(atom.get()))
                          : QStringLiteral("Screen %1").arg(index + 1);
            sources << s;
        }
    }
    if (sources.isEmpty()) {
        // No RANDR monitors (a bare X server): the root window is the screen.
        sources << DesktopSource{QStringLiteral("screen:0:0"), QStringLiteral("Screen 1"), QStringLiteral("screen"),
                                 QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels)};
    }
    return sources;
}

Result<std::shared_ptr<MediaStream>> getDisplayMedia(const DisplayMediaConstraints& constraints) {
    using R = Result<std::shared_ptr<MediaStream>>;
    const QString display = displayName(constraints.display);
    const QList<DesktopSource> sources = getDesktopSources(display);
    if (sources.isEmpty()) {
        return R::failure(QStringLiteral("no screen to capture on display \"%1\"").arg(display));
    }
    // With no deviceId, the first listed source is used.
    const DesktopSource* chosen = &sources.first();
    if (!constraints.deviceId.isEmpty()) {
        chosen = nullptr;
        for (const DesktopSource& s : sources) {
            if (s.id == constraints.deviceId) {
                chosen = &s;
            }
        }
        if (chosen == nullptr) {
            return R::failure(QStringLiteral("no desktop source \"%1\"").arg(constraints.deviceId));
        }
    }
    QString error;
    // Capture is limited to the chosen monitor's rectangle within the root window.
    auto source = detail::VideoSource::startX11(display, chosen->geometry, constraints.frameRate, &error);
    if (!source) {
        return R::failure(error);
    }
    auto priv = std::make_unique<MediaStreamTrack::Private>();
    priv->id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    priv->label = chosen->name;
    priv->frameSize = chosen->geometry.size();
    priv->source = std::move(source);
    auto stream = std::make_shared<MediaStream>(QUuid::createUuid().toString(QUuid::WithoutBraces),
                                                QList<MediaStreamTrack*>{});
    // The track's parent is the stream, so it is deleted together with the stream.
    stream->addTrack(new MediaStreamTrack(std::move(priv), stream.get()));
    return R::success(stream);
}

}  // namespace corvane::rtc
