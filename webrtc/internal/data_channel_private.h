// Internal side of DataChannel: the GStreamer channel it wraps.
#pragma once

#include "webrtc/data_channel.h"
#include "webrtc/internal/gst_ptr.h"

#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

namespace corvane::rtc {

namespace detail {

// Something that happened on a channel, copied off GStreamer's thread.
struct ChannelEvent {
    enum class Kind { Open, Close, Error, Text, Binary, BufferedAmountLow };
    Kind kind;
    QString text;
    QByteArray data;
};

}  // namespace detail

class DataChannel::Private {
public:
    explicit Private(detail::GObjectPtr<GstWebRTCDataChannel> channel);

    GstWebRTCDataChannel* gst() const { return channel_.get(); }
    // Main thread: turns the event into the matching signal of q.
    void deliver(DataChannel* q, const detail::ChannelEvent& event);
    // Main thread: the peer connection is going away; stop using GStreamer.
    void detach(gpointer handlerData);

    detail::GObjectPtr<GstWebRTCDataChannel> channel_;
    DataChannelState state_ = DataChannelState::Connecting;
    // Read once: these never change after creation.
    QString label_;
    QString protocol_;
    bool ordered_ = true;
    std::optional<int> maxRetransmits_;
    std::optional<int> maxPacketLifeTime_;
    gpointer handlerData_ = nullptr;
};

}  // namespace corvane::rtc
