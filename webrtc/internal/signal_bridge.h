// The signal handlers of one peer connection: webrtcbin, its data channels
// and the pipeline's bus call them on GStreamer's threads; they copy what they
// got and hand it to the main thread.
#pragma once

#include "webrtc/internal/gst_ptr.h"
#include "webrtc/internal/main_thread.h"
#include "webrtc/rtc_types.h"

#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <QByteArray>
#include <QString>
#include <memory>

namespace corvane::rtc::detail {

struct FrameSlot;

// Something that happened on a data channel, copied off GStreamer's thread.
struct ChannelEvent {
    enum class Kind { Open, Close, Error, Text, Binary, BufferedAmountLow };
    Kind kind;
    QString text;
    QByteArray data;
};

// Receives what the handlers report. Every method runs on the main thread.
class WebrtcEvents {
public:
    virtual void onLocalCandidate(guint mline, const QString& candidate) = 0;
    // A channel the partner announced; its handlers are connected already.
    virtual void onChannelAnnounced(GObjectPtr<GstWebRTCDataChannel> channel) = 0;
    virtual void onChannelEvent(GstWebRTCDataChannel* channel, const ChannelEvent& event) = 0;
    virtual void onIceConnectionState(IceConnectionState state) = 0;
    virtual void onConnectionState(PeerConnectionState state) = 0;
    virtual void onGatheringState(IceGatheringState state) = 0;
    virtual void onSignalingState(SignalingState state) = 0;
    // An incoming track whose decoded frames arrive in `slot`; `msid` is the
    // pad's "<stream> <track>" text, empty when webrtcbin has none.
    virtual void onRemoteTrack(std::shared_ptr<FrameSlot> slot, const QString& msid,
                               GObjectPtr<GstWebRTCRTPTransceiver> transceiver) = 0;
    // The newest frame in `slot` is waiting.
    virtual void onRemoteFrame(const std::shared_ptr<FrameSlot>& slot) = 0;
    // A GStreamer error that is not the result of one operation.
    virtual void onPipelineError(const QString& message) = 0;

protected:
    ~WebrtcEvents() = default;
};

// Runs calls on the receiver on the main thread while it still exists.
// Copyable, callable from any thread.
class EventPoster {
public:
    EventPoster(AliveRef alive, WebrtcEvents* events) : alive_(std::move(alive)), events_(events) {}
    template <typename Fn>
    void operator()(Fn fn) const {
        postToMain(alive_, [events = events_, fn = std::move(fn)]() mutable { fn(*events); });
    }

private:
    AliveRef alive_;
    WebrtcEvents* events_;
};

// The user data of every handler of one connection. It must outlive the
// pipeline's threads: LivePipeline releases it after stopping them.
class SignalBridge {
public:
    explicit SignalBridge(EventPoster post) : post_(std::move(post)) {}
    SignalBridge(const SignalBridge&) = delete;
    SignalBridge& operator=(const SignalBridge&) = delete;

    // Main thread, before the pipeline starts: webrtcbin's signals and the
    // pipeline bus's error handler.
    void attach(GstElement* pipeline, GstElement* webrtc);
    // Main thread: no more events from webrtcbin itself.
    void detach(GstElement* webrtc);
    // Main thread, after the pipeline stopped: no more bus messages.
    void detachBus(GstElement* pipeline);

    // Any thread (webrtcbin's, for channels the partner announces).
    void attachChannel(GstWebRTCDataChannel* channel);
    // Main thread.
    void detachChannel(GstWebRTCDataChannel* channel);

    const EventPoster& post() const { return post_; }

private:
    EventPoster post_;
};

}  // namespace corvane::rtc::detail
