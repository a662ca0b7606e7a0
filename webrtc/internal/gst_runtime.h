// One-time GStreamer start-up and element building shared by every part of
// the layer.
#pragma once

#include "webrtc/internal/gst_ptr.h"

#include <QString>

namespace corvane::rtc::detail {

// Initialises GStreamer once per process; returns an error text when it or a
// required element ("webrtcbin", "nicesrc", ...) is missing.
QString ensureGstreamer();

// True when an element factory of that name is installed.
bool hasElement(const char* factory);

// Elements from a gst-launch description: a bin whose unlinked pads are
// ghosted, or a whole pipeline. Empty, with GStreamer's reason in *error,
// when the description cannot be built.
ElementPtr parseBin(const QString& description, QString* error);
ElementPtr parsePipeline(const QString& description, QString* error);

}  // namespace corvane::rtc::detail
