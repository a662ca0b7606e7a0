// One-time GStreamer start-up shared by every part of the layer.
#pragma once

#include <QString>

namespace corvane::rtc::detail {

// Initialises GStreamer once per process; returns an error text when it or a
// required element ("webrtcbin", "nicesrc", ...) is missing.
QString ensureGstreamer();

// True when an element factory of that name is installed.
bool hasElement(const char* factory);

}  // namespace corvane::rtc::detail
