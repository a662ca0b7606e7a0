#include "webrtc/internal/gst_runtime.h"

#include <gst/gst.h>

#include <mutex>

namespace corvane::rtc::detail {

bool hasElement(const char* factory) {
    GstElementFactory* f = gst_element_factory_find(factory);
    if (f == nullptr) {
        return false;
    }
    gst_object_unref(f);
    return true;
}

QString ensureGstreamer() {
    static std::once_flag once;
    static QString error;
    std::call_once(once, [] {
        GError* err = nullptr;
        if (!gst_init_check(nullptr, nullptr, &err)) {
            error = QStringLiteral("GStreamer cannot start: %1")
                        .arg(err != nullptr ? QString::fromUtf8(err->message) : QStringLiteral("unknown error"));
            g_clear_error(&err);
            return;
        }
        for (const char* required : {"webrtcbin", "nicesrc", "dtlssrtpenc", "sctpenc"}) {
            if (!hasElement(required)) {
                error = QStringLiteral("GStreamer element \"%1\" is missing (install gstreamer1.0-plugins-bad and gstreamer1.0-nice)")
                            .arg(QLatin1String(required));
                return;
            }
        }
    });
    return error;
}

}  // namespace corvane::rtc::detail
