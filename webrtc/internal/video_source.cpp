/*
 * Runs one ximagesrc capture whose I420 frames are copied to any number of appsrc consumers.
 * startX11 checks its input, builds and parses a pipeline description, connects the appsink's
 * "new-sample" signal to onSample with the raw VideoSource pointer as user data, then starts the
 * pipeline and waits for it. onSample runs on the streaming thread and pushes a copy of each frame
 * to every listed appsrc under mutex_, while addConsumer and removeConsumer change the same list
 * from other threads. stop, which the destructor also runs, ends the pipeline before it ends the
 * consumers.
 */
#include "webrtc/internal/video_source.h"

#include "webrtc/internal/gst_runtime.h"
#include "platform/thread_hand_over/thread_hand_over.h"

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
    // Rounds to the nearest whole rate and keeps it within 1 to 60: 29.97 gives 30, 0.2 gives 1,
    // and 144 gives 60. frameRate_ stores this clamped value.
    const int fps = std::clamp(int(frameRate + 0.5), 1, 60);
    // endx and endy are inclusive, so an area at x 100 with width 640 gives startx 100 and endx
    // 739. The appsink keeps at most two samples and drops the older ones when it falls behind.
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
    QString parseError;
    ElementPtr pipeline = parsePipeline(description, &parseError);
    if (!pipeline) {
        *error = QStringLiteral("capture pipeline: %1").arg(parseError);
        return nullptr;
    }
    // The constructor is private, so std::make_shared cannot be used here.
    std::shared_ptr<VideoSource> source(new VideoSource());
    source->pipeline_ = pipeline;
    source->area_ = area;
    source->frameRate_ = fps;
    // onSample runs on a streaming thread of GLib's pool.
    handOver(source.get());
    const ElementPtr sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "frames"));
    g_signal_connect(sink.get(), "new-sample", G_CALLBACK(&VideoSource::onSample), source.get());
    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        *error = QStringLiteral("cannot capture the X display %1").arg(display);
        // On this return and the next, dropping `source` runs its destructor, which stops the
        // pipeline that was just started.
        return nullptr;
    }
    // ximagesrc opens the display while going to PAUSED; wait for that (with
    // a limit) so that a missing display is reported here.
    GstState state = GST_STATE_NULL;
    // Waits at most five seconds. A live source reports NO_PREROLL on success and a timeout
    // reports ASYNC, and neither counts as failure.
    if (gst_element_get_state(pipeline.get(), &state, nullptr, 5 * GST_SECOND) == GST_STATE_CHANGE_FAILURE) {
        *error = QStringLiteral("cannot capture the X display %1").arg(display);
        return nullptr;
    }
    return source;
}

VideoSource::~VideoSource() {
    stop();
}

void VideoSource::stop() {
    if (pipeline_) {
        // This runs before mutex_ is taken because onSample locks mutex_; joining the streaming
        // thread while holding the lock could deadlock. Resetting pipeline_ makes a second call
        // skip this step.
        gst_element_set_state(pipeline_.get(), GST_STATE_NULL);  // joins the streaming thread
        pipeline_.reset();
    }
    std::lock_guard lock(mutex_);
    for (const ElementPtr& appsrc : consumers_) {
        gst_app_src_end_of_stream(GST_APP_SRC(appsrc.get()));
    }
    consumers_.clear();
}

void VideoSource::addConsumer(GstElement* appsrc) {
    std::lock_guard lock(mutex_);
    // The list holds its own reference to the appsrc. Adding the same appsrc twice makes it
    // receive each frame twice, and each removeConsumer call erases only the first match.
    consumers_.push_back(ElementPtr::ref(appsrc));
}

void VideoSource::removeConsumer(GstElement* appsrc) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(consumers_.begin(), consumers_.end(),
                           [appsrc](const ElementPtr& consumer) { return consumer.get() == appsrc; });
    if (it != consumers_.end()) {
        consumers_.erase(it);
    }
}

GstFlowReturn VideoSource::onSample(GstElement* sink, gpointer self) {
    auto* source = static_cast<VideoSource*>(self);
    takeOver(source);
    const SamplePtr sample(gst_app_sink_pull_sample(GST_APP_SINK(sink)));
    if (!sample) {
        // A null sample means the appsink is at end of stream or flushing.
        return GST_FLOW_EOS;
    }
    GstCaps* caps = gst_sample_get_caps(sample.get());
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    std::lock_guard lock(source->mutex_);
    for (const ElementPtr& consumer : source->consumers_) {
        auto* appsrc = GST_APP_SRC(consumer.get());
        // Every consumer pipeline runs on its own clock: it stamps the
        // frame itself (do-timestamp) when the frame comes in.
        GstBuffer* copy = gst_buffer_copy(buffer);
        GST_BUFFER_PTS(copy) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
        const CapsPtr current(gst_app_src_get_caps(appsrc));
        // Caps are set on the first frame and after that only when they change, so the appsrc does
        // not renegotiate on every frame.
        if (!current || !gst_caps_is_equal(current.get(), caps)) {
            gst_app_src_set_caps(appsrc, caps);
        }
        gst_app_src_push_buffer(appsrc, copy);  // takes the copy over
    }
    return GST_FLOW_OK;
}

}  // namespace corvane::rtc::detail
