// What the worker needs from the capture engine: the control commands of the
// pipe and a sink for encoded frames. The engine in capture/ sits behind it
// (with its frame sender); tests use a fake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "capture/capture_start_result.h"
#include "capture/capture_stats.h"

namespace corvane {

// Control calls come from the pipe server thread, one at a time; the frame
// sink is called on the engine's sender thread.
class CaptureControl {
public:
    using FrameSink = std::function<void(bool key, const uint8_t* data, size_t size)>;

    virtual ~CaptureControl() = default;
    // Starts a capture; the caller stops a running one first.
    virtual CaptureStartResult start(int fps, int bitrate, int monitor, bool cursor) = 0;
    // No effect when nothing runs.
    virtual void stop() = 0;
    virtual void setBitrate(int bitrate) = 0;
    virtual void setFps(int fps) = 0;
    virtual void setCursor(bool on) = 0;
    virtual void requestKeyframe() = 0;
    virtual CaptureStats stats() = 0;
    // The encoder of the last successful start (empty before the first).
    virtual std::string encoderName() = 0;
    virtual std::vector<std::string> monitors() = 0;
    // Receives every encoded frame; set before start.
    virtual void setFrameSink(FrameSink sink) = 0;
    // Called on the thread that (re)opens the screen, before it does; the
    // worker moves that thread to the input desktop. Set once, before start.
    virtual void setDesktopHook(std::function<void()> hook) = 0;
};

}  // namespace corvane
