#include "webrtc/internal/live_pipeline.h"

#include <QCoreApplication>
#include <QTimer>
#include <atomic>

namespace corvane::rtc::detail {

namespace {

std::atomic<int> livePipelines{0};

void flushSinkPads(const GValue* item, gpointer) {
    gst_pad_send_event(GST_PAD(g_value_get_object(item)), gst_event_new_flush_start());
}

void unblockIfSctpSender(const GValue* item, gpointer) {
    auto* element = GST_ELEMENT(g_value_get_object(item));
    GstElementFactory* factory = gst_element_get_factory(element);
    if (factory != nullptr && g_strcmp0(GST_OBJECT_NAME(factory), "sctpenc") == 0) {
        const IteratorPtr pads(gst_element_iterate_sink_pads(element));
        gst_iterator_foreach(pads.get(), flushSinkPads, nullptr);
    }
}

// sctpenc waits inside its chain function, holding the stream lock, while
// the association has no room; with the partner gone that wait lasts until
// SCTP gives up, and the state change to NULL would wait with it. Flushing
// its inputs first ends the wait.
void unblockSctpSenders(GstElement* pipeline) {
    const IteratorPtr elements(gst_bin_iterate_recurse(GST_BIN(pipeline)));
    gst_iterator_foreach(elements.get(), unblockIfSctpSender, nullptr);
}

}  // namespace

LivePipeline::LivePipeline(ElementPtr pipeline, std::unique_ptr<SignalBridge> bridge)
    : pipeline_(std::move(pipeline)), bridge_(std::move(bridge)) {
    ++livePipelines;
}

LivePipeline::~LivePipeline() {
    unblockSctpSenders(pipeline_.get());
    // Stops webrtcbin's own thread and every streaming thread before the
    // bridge they were given goes away.
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    bridge_->detachBus(pipeline_.get());
    pipeline_.reset();
    bridge_.reset();
    --livePipelines;
}

int LivePipeline::count() { return livePipelines.load(); }

void LivePipeline::retire(std::unique_ptr<LivePipeline> pipeline, int graceMs) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || graceMs <= 0 || QCoreApplication::closingDown()) {
        pipeline.reset();
        return;
    }
    // Released when the timer fires, or with the application if that comes first.
    QTimer::singleShot(graceMs, app, [pipeline = std::move(pipeline)]() mutable { pipeline.reset(); });
}

}  // namespace corvane::rtc::detail
