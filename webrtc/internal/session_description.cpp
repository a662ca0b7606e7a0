/*
 * Converts between the library's SessionDescription, which is a type name plus SDP text, and
 * webrtcbin's GstWebRTCSessionDescription. fromGst writes the message out as text and takes
 * GStreamer's own name for the type. toGst maps the name back by comparing it with those same
 * names, then parses the text with GStreamer's SDP parser.
 */
#include "webrtc/internal/session_description.h"

#include <gst/sdp/sdp.h>

#include <optional>

namespace corvane::rtc::detail {

namespace {

using SdpMessagePtr = UniquePtr<GstSDPMessage, gst_sdp_message_free>;

// Only these four types are accepted, under GStreamer's names ("offer", "answer", "pranswer",
// "rollback"). Any other name, including different capitalisation, gives nullopt.
std::optional<GstWebRTCSDPType> sdpTypeFromName(const QString& name) {
    for (GstWebRTCSDPType type : {GST_WEBRTC_SDP_TYPE_OFFER, GST_WEBRTC_SDP_TYPE_ANSWER, GST_WEBRTC_SDP_TYPE_PRANSWER,
                                  GST_WEBRTC_SDP_TYPE_ROLLBACK}) {
        if (name == QLatin1String(gst_webrtc_sdp_type_to_string(type))) {
            return type;
        }
    }
    return std::nullopt;
}

}  // namespace

SessionDescription fromGst(const GstWebRTCSessionDescription& description) {
    const StringPtr text(gst_sdp_message_as_text(description.sdp));
    return {QString::fromUtf8(gst_webrtc_sdp_type_to_string(description.type)), QString::fromUtf8(text.get())};
}

SessionDescriptionPtr toGst(const SessionDescription& description, QString* error) {
    const auto type = sdpTypeFromName(description.type);
    if (!type) {
        *error = QStringLiteral("unknown description type \"%1\"").arg(description.type);
        return {};
    }
    SdpMessagePtr sdp;
    gst_sdp_message_new(sdp.out());
    const QByteArray text = description.sdp.toUtf8();
    // Besides parsing without an error, the text must also begin with "v=". On either failure, sdp
    // frees the message when it goes out of scope.
    if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(text.constData()), guint(text.size()),
                                     sdp.get()) != GST_SDP_OK ||
        !text.startsWith("v=")) {
        *error = QStringLiteral("the SDP text cannot be parsed");
        return {};
    }
    // The description takes the message over.
    return SessionDescriptionPtr(gst_webrtc_session_description_new(*type, sdp.release()));
}

}  // namespace corvane::rtc::detail
