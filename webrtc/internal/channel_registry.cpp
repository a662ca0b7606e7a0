#include "webrtc/internal/channel_registry.h"

#include "webrtc/internal/data_channel_private.h"

namespace corvane::rtc::detail {

DataChannel* ChannelRegistry::wrap(GObjectPtr<GstWebRTCDataChannel> channel, SignalBridge* bridge) {
    GstWebRTCDataChannel* key = channel.get();
    auto* wrapper = new DataChannel(std::make_unique<DataChannel::Private>(std::move(channel), bridge), owner_);
    channels_[key] = wrapper;
    return wrapper;
}

void ChannelRegistry::deliver(GstWebRTCDataChannel* channel, const ChannelEvent& event) {
    auto it = channels_.find(channel);
    if (it == channels_.end() || !it->second) {
        return;
    }
    QPointer<DataChannel> wrapper = it->second;
    wrapper->internals()->deliver(wrapper, event);
}

bool ChannelRegistry::closeAll() {
    // A wrapper deleted earlier disconnected its channel then; the key may
    // point to a freed channel by now, so only live wrappers are used.
    for (auto& [gstChannel, wrapper] : channels_) {
        if (!wrapper) {
            continue;
        }
        if (wrapper->readyState() == DataChannelState::Open) {
            gst_webrtc_data_channel_close(gstChannel);
        }
        wrapper->internals()->detach();
    }
    const bool hadChannels = !channels_.empty();
    channels_.clear();
    return hadChannels;
}

}  // namespace corvane::rtc::detail
