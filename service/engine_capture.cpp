/*
 * Wraps the capture engine so encoded frames go through a FrameSender queue to the sink. Start and
 * stop run under one mutex, and a failed start undoes the sender it began.
 */
#include "service/engine_capture.h"

#include <utility>

namespace corvane {

EngineCapture::EngineCapture(CapturePipelineFactory factory) : engine_(std::move(factory)) {}

EngineCapture::~EngineCapture() { stop(); }

CaptureStartResult EngineCapture::start(int fps, int bitrate, int monitor, bool cursor) {
    std::lock_guard lock(controlMutex_);
    // The sender runs before the first frame can reach its queue.
    sender_.start();
    engine_.setFrameCallback([this](EncodedFrame&& frame) { sender_.push(std::move(frame)); });
    CaptureStartResult result = engine_.start(fps, bitrate, monitor, cursor);
    if (!result.ok) {
        // Leaves no sender thread or callback behind after a failed start.
        _stopLocked();
    }
    return result;
}

void EngineCapture::stop() {
    std::lock_guard lock(controlMutex_);
    _stopLocked();
}

void EngineCapture::_stopLocked() {
    // The callback is cleared and the engine stopped before the sender, so the capture thread
    // cannot push into a stopped sender.
    engine_.setFrameCallback(nullptr);
    engine_.stop();
    sender_.stop();
}

}  // namespace corvane
