/*
 * Requests and finds webrtcbin's sink pads for sending. newSendPad asks for a new "sink_%u" pad
 * and sets its transceiver to send-only. sinkPadOf walks the existing sink pads and returns the
 * one whose "transceiver" property is the given transceiver.
 */
#include "webrtc/internal/send_pads.h"

namespace corvane::rtc::detail {

PadPtr newSendPad(GstElement* webrtc, QString* error) {
    PadPtr pad(gst_element_request_pad_simple(webrtc, "sink_%u"));
    if (!pad) {
        *error = QStringLiteral("webrtcbin refused a new media section");
        return {};
    }
    GObjectPtr<GstWebRTCRTPTransceiver> transceiver;
    g_object_get(pad.get(), "transceiver", transceiver.out(), nullptr);
    // A pad without a transceiver is returned as it is, with whatever direction webrtcbin gave it.
    if (transceiver) {
        g_object_set(transceiver.get(), "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
    }
    return pad;
}

PadPtr sinkPadOf(GstElement* webrtc, GstWebRTCRTPTransceiver* transceiver) {
    PadPtr found;
    GstIterator* pads = gst_element_iterate_sink_pads(webrtc);
    GValue item = G_VALUE_INIT;
    // The loop ends at the first match, at the end of the iterator, or on an error. RESYNC
    // restarts the walk when the pad list changed during iteration.
    for (bool more = true; more && !found;) {
        switch (gst_iterator_next(pads, &item)) {
        case GST_ITERATOR_OK: {
            auto* pad = GST_PAD(g_value_get_object(&item));
            GObjectPtr<GstWebRTCRTPTransceiver> owner;
            g_object_get(pad, "transceiver", owner.out(), nullptr);
            if (owner.get() == transceiver) {
                // A new reference is taken because g_value_reset drops the reference that item
                // holds.
                found = PadPtr::ref(pad);
            }
            g_value_reset(&item);
            break;
        }
        case GST_ITERATOR_RESYNC:
            gst_iterator_resync(pads);
            break;
        default:
            more = false;
        }
    }
    g_value_unset(&item);
    gst_iterator_free(pads);
    return found;
}

}  // namespace corvane::rtc::detail
