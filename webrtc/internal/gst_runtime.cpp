#include "webrtc/internal/gst_runtime.h"

#include <mutex>

#include "webrtc/internal/sctp_send_wait.h"

namespace corvane::rtc::detail {

namespace {

ElementPtr built(GstElement* element, const ErrorPtr& parseError, QString* error) {
    ElementPtr owned = adoptFloating(element);
    if (!owned || parseError) {
        *error = QString::fromUtf8(messageOf(parseError.get(), "unknown"));
        return {};
    }
    return owned;
}

}  // namespace

bool hasElement(const char* factory) { return bool(GObjectPtr<GstElementFactory>(gst_element_factory_find(factory))); }

QString ensureGstreamer() {
    static std::once_flag once;
    static QString error;
    std::call_once(once, [] {
        ErrorPtr err;
        if (!gst_init_check(nullptr, nullptr, err.out())) {
            error = QStringLiteral("GStreamer cannot start: %1").arg(QString::fromUtf8(messageOf(err.get(), "unknown error")));
            return;
        }
        for (const char* required : {"webrtcbin", "nicesrc", "dtlssrtpenc", "sctpenc"}) {
            if (!hasElement(required)) {
                error = QStringLiteral("GStreamer element \"%1\" is missing (install gstreamer1.0-plugins-bad and gstreamer1.0-nice)")
                            .arg(QLatin1String(required));
                return;
            }
        }
        GST_INFO("SCTP send-buffer waits: %s", sctpSendWaitsShortened() ? "shortened" : "as GStreamer has them");
    });
    return error;
}

ElementPtr parseBin(const QString& description, QString* error) {
    ErrorPtr parseError;
    GstElement* bin = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, parseError.out());
    return built(bin, parseError, error);
}

ElementPtr parsePipeline(const QString& description, QString* error) {
    ErrorPtr parseError;
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), parseError.out());
    return built(pipeline, parseError, error);
}

}  // namespace corvane::rtc::detail
