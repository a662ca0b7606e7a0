#include "webrtc/internal/receiver_branch.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <QString>

namespace corvane::rtc::detail {

namespace {

struct ReceiverContext {
    std::shared_ptr<FrameSlot> slot;
    FramePosted post;
};

GstFlowReturn onSample(GstElement* sink, gpointer data) {
    auto* ctx = static_cast<ReceiverContext*>(data);
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    if (sample == nullptr) {
        return GST_FLOW_EOS;
    }
    GstVideoInfo info;
    GstVideoFrame frame;
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
        gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
        QImage image(static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)), GST_VIDEO_FRAME_WIDTH(&frame),
                     GST_VIDEO_FRAME_HEIGHT(&frame), GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), QImage::Format_RGB32);
        QImage copy = image.copy();  // the buffer goes back to the decoder
        gst_video_frame_unmap(&frame);
        ++ctx->slot->frames;
        bool postNow = false;
        {
            std::lock_guard lock(ctx->slot->mutex);
            ctx->slot->latest = std::move(copy);
            postNow = !std::exchange(ctx->slot->posted, true);
        }
        if (postNow) {
            ctx->post(ctx->slot);
        }
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

// decodebin does not plug RTP depayloaders, so the chain is chosen by the
// pad's encoding name.
const char* decoderFor(GstPad* pad) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (caps == nullptr) {
        caps = gst_pad_query_caps(pad, nullptr);
    }
    const gchar* name = nullptr;
    if (caps != nullptr && !gst_caps_is_empty(caps)) {
        name = gst_structure_get_string(gst_caps_get_structure(caps, 0), "encoding-name");
    }
    const char* chain = "decodebin";
    if (g_strcmp0(name, "VP8") == 0) {
        chain = "rtpvp8depay ! vp8dec";
    } else if (g_strcmp0(name, "VP9") == 0) {
        chain = "rtpvp9depay ! vp9dec";
    } else if (g_strcmp0(name, "H264") == 0) {
        chain = "rtph264depay ! h264parse ! avdec_h264";
    } else if (g_strcmp0(name, "AV1") == 0) {
        chain = "rtpav1depay ! av1dec";
    }
    if (caps != nullptr) {
        gst_caps_unref(caps);
    }
    return chain;
}

void freeContext(gpointer data, GClosure*) { delete static_cast<ReceiverContext*>(data); }

}  // namespace

GstElement* attachReceiver(GstElement* pipeline, GstPad* pad, std::shared_ptr<FrameSlot> slot, FramePosted post) {
    const QString description = QStringLiteral("queue ! %1 ! videoconvert ! video/x-raw,format=BGRx "
                                               "! appsink name=frames sync=false max-buffers=1 drop=true "
                                               "emit-signals=true")
                                    .arg(QLatin1String(decoderFor(pad)));
    GError* error = nullptr;
    GstElement* bin = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &error);
    if (bin == nullptr || error != nullptr) {
        g_clear_error(&error);
        if (bin != nullptr) {
            gst_object_unref(bin);
        }
        return nullptr;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(bin), "frames");
    gst_object_unref(sink);  // the bin keeps it
    g_signal_connect_data(sink, "new-sample", G_CALLBACK(onSample), new ReceiverContext{std::move(slot), std::move(post)},
                          freeContext, GConnectFlags(0));
    gst_bin_add(GST_BIN(pipeline), bin);
    gst_element_sync_state_with_parent(bin);
    GstPad* sinkPad = gst_element_get_static_pad(bin, "sink");
    const GstPadLinkReturn linked = gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
    return linked == GST_PAD_LINK_OK ? sink : nullptr;
}

}  // namespace corvane::rtc::detail
