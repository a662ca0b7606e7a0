#include "webrtc/internal/receiver_branch.h"

#include "webrtc/internal/gst_runtime.h"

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
    const SamplePtr sample(gst_app_sink_pull_sample(GST_APP_SINK(sink)));
    if (!sample) {
        return GST_FLOW_EOS;
    }
    GstVideoInfo info;
    GstVideoFrame frame;
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample.get())) ||
        !gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample.get()), GST_MAP_READ)) {
        return GST_FLOW_OK;
    }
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
    return GST_FLOW_OK;
}

// decodebin does not plug RTP depayloaders, so the chain is chosen by the
// pad's encoding name. After a loss that retransmission did not repair, the
// depayloader asks the sender for a key frame and passes nothing broken to
// the decoder until it comes (a broken frame would smear every frame that
// refers to it).
const char* decoderFor(GstPad* pad) {
    CapsPtr caps(gst_pad_get_current_caps(pad));
    if (!caps) {
        caps = CapsPtr(gst_pad_query_caps(pad, nullptr));
    }
    const gchar* name = nullptr;
    if (caps && !gst_caps_is_empty(caps.get())) {
        name = gst_structure_get_string(gst_caps_get_structure(caps.get(), 0), "encoding-name");
    }
    if (g_strcmp0(name, "VP8") == 0) {
        return "rtpvp8depay request-keyframe=true wait-for-keyframe=true ! vp8dec";
    }
    if (g_strcmp0(name, "VP9") == 0) {
        return "rtpvp9depay request-keyframe=true wait-for-keyframe=true ! vp9dec";
    }
    if (g_strcmp0(name, "H264") == 0) {
        return "rtph264depay request-keyframe=true wait-for-keyframe=true ! h264parse ! avdec_h264";
    }
    if (g_strcmp0(name, "AV1") == 0) {
        return "rtpav1depay ! av1dec";
    }
    return "decodebin";
}

}  // namespace

bool attachReceiver(GstElement* pipeline, GstPad* pad, std::shared_ptr<FrameSlot> slot, FramePosted post) {
    const QString description = QStringLiteral("queue ! %1 ! videoconvert ! video/x-raw,format=BGRx "
                                               "! appsink name=frames sync=false max-buffers=1 drop=true "
                                               "emit-signals=true")
                                    .arg(QLatin1String(decoderFor(pad)));
    QString error;
    const ElementPtr bin = parseBin(description, &error);
    if (!bin) {
        return false;
    }
    const ElementPtr sink(gst_bin_get_by_name(GST_BIN(bin.get()), "frames"));
    g_signal_connect_data(sink.get(), "new-sample", G_CALLBACK(onSample),
                          userData(std::make_unique<ReceiverContext>(ReceiverContext{std::move(slot), std::move(post)})),
                          destroyClosureData<ReceiverContext>, GConnectFlags(0));
    gst_bin_add(GST_BIN(pipeline), bin.get());
    gst_element_sync_state_with_parent(bin.get());
    const PadPtr sinkPad(gst_element_get_static_pad(bin.get(), "sink"));
    return gst_pad_link(pad, sinkPad.get()) == GST_PAD_LINK_OK;
}

}  // namespace corvane::rtc::detail
