// Desktop sources and display capture (getDisplayMedia) from the X display.
#pragma once

#include "webrtc/media_stream.h"
#include "webrtc/rtc_types.h"

#include <QRect>
#include <memory>

namespace corvane::rtc {

struct DesktopSource {
    QString id;    // "screen:<index>:0"
    QString name;  // the RANDR output name ("Screen 1" without RANDR)
    QString type;  // "screen"
    QRect geometry;
};

// One source of type screen per active monitor (RANDR), in RANDR order.
// Empty when the display cannot be opened. DISPLAY is used when `display` is
// empty.
QList<DesktopSource> getDesktopSources(const QString& display = {});

struct DisplayMediaConstraints {
    QString deviceId;  // a DesktopSource id; empty: the whole first screen
    double frameRate = 30;
    QString display;   // X display; empty: DISPLAY
};

// A stream with one live video track capturing the chosen screen. The caller
// owns the stream; its tracks are children of it.
Result<std::shared_ptr<MediaStream>> getDisplayMedia(const DisplayMediaConstraints& constraints);

}  // namespace corvane::rtc
