// Decoding of one incoming video pad of webrtcbin into images.
#pragma once

#include <QImage>
#include <atomic>
#include <functional>
#include <gst/gst.h>
#include <memory>
#include <mutex>

namespace corvane::rtc::detail {

// Newest decoded frame waiting for the main thread: a queue of one that keeps
// the newest frame, so a busy main thread sees fewer frames, never old ones.
struct FrameSlot {
    std::mutex mutex;
    QImage latest;
    bool posted = false;
    std::atomic<quint64> frames{0};
};

// Called on the streaming thread when a frame was stored and no hand-over to
// the main thread is pending yet.
using FramePosted = std::function<void(std::shared_ptr<FrameSlot>)>;

// Adds "queue ! decoder ! videoconvert ! BGRx ! appsink" to the pipeline and
// links `pad` to it; false when that failed. Streaming thread of the pad.
bool attachReceiver(GstElement* pipeline, GstPad* pad, std::shared_ptr<FrameSlot> slot, FramePosted post);

}  // namespace corvane::rtc::detail
