// A started webrtcbin pipeline together with the signal bridge its threads
// call into, released in the one safe order: threads stopped first, bridge
// last. Main thread.
#pragma once

#include "webrtc/internal/gst_ptr.h"
#include "webrtc/internal/signal_bridge.h"

#include <memory>

namespace corvane::rtc::detail {

class LivePipeline {
public:
    LivePipeline(ElementPtr pipeline, std::unique_ptr<SignalBridge> bridge);
    // Stops every thread of the pipeline, then frees it and the bridge.
    ~LivePipeline();
    LivePipeline(const LivePipeline&) = delete;
    LivePipeline& operator=(const LivePipeline&) = delete;

    // Pipelines of this process not yet released.
    static int count();

    // Releases the pipeline after `graceMs` on the event loop (at once when
    // there is none or it is closing down). The grace period lets the SCTP
    // stream resets of closed channels reach the partner, so its channels
    // close at once instead of after an ICE timeout. Signal handlers other
    // than the bus's must be disconnected already.
    static void retire(std::unique_ptr<LivePipeline> pipeline, int graceMs);

    GstElement* get() const { return pipeline_.get(); }
    SignalBridge& bridge() const { return *bridge_; }

private:
    ElementPtr pipeline_;
    std::unique_ptr<SignalBridge> bridge_;
};

}  // namespace corvane::rtc::detail
