#include "webrtc/internal/video_source.h"

#include "webrtc/internal/gst_runtime.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>

#include <QRegularExpression>
#include <algorithm>

namespace corvane::rtc::detail {

std::shared_ptr<VideoSource> VideoSource::startX11(const QString& display, const QRect& area, double frameRate,
                                                   QString* error) {
    if (QString e = ensureGstreamer(); !e.isEmpty()) {
        *error = e;
        return nullptr;
    }
    if (!hasElement("ximagesrc")) {
        *error = QStringLiteral("GStreamer element \"ximagesrc\" is missing (install gstreamer1.0-plugins-good)");
        return nullptr;
    }
    // The display name goes into a pipeline description: only ":N" / ":N.S"
    // (or host:N) forms are accepted so nothing else can be injected.
    static const QRegularExpression displayName(QStringLiteral("^[A-Za-z0-9.\\-]*:[0-9]+(\\.[0-9]+)?$"));
    if (!displayName.match(display).hasMatch() || area.width() < 2 || area.height() < 2) {
        *error = QStringLiteral("invalid capture source");
        return nullptr;
    }
    const int fps = std::clamp(int(frameRate + 0.5), 1, 60);
    const QString description =
        QStringLiteral("ximagesrc display-name=%1 use-damage=true show-pointer=true startx=%2 starty=%3 endx=%4 endy=%5 "
                       "! video/x-raw,framerate=%6/1 ! videoconvert ! video/x-raw,format=I420 "
                       "! appsink name=frames sync=false max-buffers=2 drop=true emit-signals=true")
            .arg(display)
            .arg(area.x())
            .arg(area.y())
            .arg(area.x() + area.width() - 1)
            .arg(area.y() + area.height() - 1)
            .arg(fps);
    GError* parseError = nullptr;
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &parseError);
    if (pipeline == nullptr || parseError != nullptr) {
        *error = QStringLiteral("capture pipeline: %1")
                     .arg(parseError != nullptr ? QString::fromUtf8(parseError->message) : QStringLiteral("unknown"));
        g_clear_error(&parseError);
        if (pipeline != nullptr) {
            gst_object_unref(pipeline);
        }
        return nullptr;
    }
    std::shared_ptr<VideoSource> source(new VideoSource());
    source->pipeline_ = pipeline;
    source->area_ = area;
    source->frameRate_ = fps;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "frames");
    g_signal_connect(sink, "new-sample", G_CALLBACK(&VideoSource::onSample), source.get());
    gst_object_unref(sink);
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        *error = QStringLiteral("cannot capture the X display %1").arg(display);
        return nullptr;
    }
    // ximagesrc opens the display while going to PAUSED; wait for that (with
    // a limit) so that a missing display is reported here.
    GstState state = GST_STATE_NULL;
    if (gst_element_get_state(pipeline, &state, nullptr, 5 * GST_SECOND) == GST_STATE_CHANGE_FAILURE) {
        *error = QStringLiteral("cannot capture the X display %1").arg(display);
        return nullptr;
    }
    return source;
}

VideoSource::~VideoSource() {
    stop();
}

void VideoSource::stop() {
    if (pipeline_ != nullptr) {
        gst_element_set_state(pipeline_, GST_STATE_NULL);  // joins the streaming thread
        gst_object_unref(pipeline_);
        pipeline_ = nullptr;
    }
    std::lock_guard lock(mutex_);
    for (GstElement* appsrc : consumers_) {
        gst_app_src_end_of_stream(GST_APP_SRC(appsrc));
        gst_object_unref(appsrc);
    }
    consumers_.clear();
}

void VideoSource::addConsumer(GstElement* appsrc) {
    std::lock_guard lock(mutex_);
    consumers_.push_back(GST_ELEMENT(gst_object_ref(appsrc)));
}

void VideoSource::removeConsumer(GstElement* appsrc) {
    std::lock_guard lock(mutex_);
    auto it = std::find(consumers_.begin(), consumers_.end(), appsrc);
    if (it != consumers_.end()) {
        gst_object_unref(*it);
        consumers_.erase(it);
    }
}

GstFlowReturn VideoSource::onSample(GstElement* sink, gpointer self) {
    auto* source = static_cast<VideoSource*>(self);
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    if (sample == nullptr) {
        return GST_FLOW_EOS;
    }
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    {
        std::lock_guard lock(source->mutex_);
        for (GstElement* appsrc : source->consumers_) {
            // Every consumer pipeline runs on its own clock: it stamps the
            // frame itself (do-timestamp) when the frame comes in.
            GstBuffer* copy = gst_buffer_copy(buffer);
            GST_BUFFER_PTS(copy) = GST_CLOCK_TIME_NONE;
            GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
            GstCaps* current = gst_app_src_get_caps(GST_APP_SRC(appsrc));
            if (current == nullptr || !gst_caps_is_equal(current, caps)) {
                gst_app_src_set_caps(GST_APP_SRC(appsrc), caps);
            }
            if (current != nullptr) {
                gst_caps_unref(current);
            }
            gst_app_src_push_buffer(GST_APP_SRC(appsrc), copy);
        }
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

}  // namespace corvane::rtc::detail
