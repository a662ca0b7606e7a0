// The data channels of one peer connection, by their GStreamer channel.
// Main thread.
#pragma once

#include "webrtc/data_channel.h"
#include "webrtc/internal/signal_bridge.h"

#include <QPointer>
#include <map>

namespace corvane::rtc::detail {

class ChannelRegistry {
public:
    explicit ChannelRegistry(QObject* owner) : owner_(owner) {}

    // Wraps a channel whose handlers `bridge` has connected; the wrapper is a
    // child of the owner.
    DataChannel* wrap(GObjectPtr<GstWebRTCDataChannel> channel, SignalBridge* bridge);
    // Ignored for channels whose wrapper is gone.
    void deliver(GstWebRTCDataChannel* channel, const ChannelEvent& event);
    // Closes the open channels, so that their partner ends close too, and
    // leaves every wrapper closed and off GStreamer. Returns whether there
    // were any channels.
    bool closeAll();

private:
    QObject* owner_;
    std::map<GstWebRTCDataChannel*, QPointer<DataChannel>> channels_;
};

}  // namespace corvane::rtc::detail
