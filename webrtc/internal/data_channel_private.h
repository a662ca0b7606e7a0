// Internal side of DataChannel: the GStreamer channel it wraps.
#pragma once

#include "webrtc/data_channel.h"
#include "webrtc/internal/signal_bridge.h"

namespace corvane::rtc {

class DataChannel::Private {
public:
    // `bridge` has the channel's handlers connected already.
    Private(detail::GObjectPtr<GstWebRTCDataChannel> channel, detail::SignalBridge* bridge);

    GstWebRTCDataChannel* gst() const { return channel_.get(); }
    // Main thread: turns the event into the matching signal of q.
    void deliver(DataChannel* q, const detail::ChannelEvent& event);
    // Main thread: the peer connection is going away; stop using GStreamer.
    void detach();

    detail::GObjectPtr<GstWebRTCDataChannel> channel_;
    DataChannelState state_ = DataChannelState::Connecting;
    // Read once: these never change after creation.
    QString label_;
    QString protocol_;
    bool ordered_ = true;
    std::optional<int> maxRetransmits_;
    std::optional<int> maxPacketLifeTime_;
    detail::SignalBridge* bridge_;
};

}  // namespace corvane::rtc
