// The worker's capture: the capture engine with a frame sender in front of
// the pipe, so a slow client sheds old frames instead of stalling the
// capture thread.
#pragma once

#include "capture/capture_engine.h"
#include "capture/frame_sender.h"
#include "service/capture_control.h"

#include <mutex>

namespace corvane {

class EngineCapture final : public CaptureControl {
public:
    // The platform's screen and encoder.
    EngineCapture() = default;
    // Pipelines from factory (tests pass a fake).
    explicit EngineCapture(CapturePipelineFactory factory);
    ~EngineCapture() override;
    EngineCapture(const EngineCapture&) = delete;
    EngineCapture& operator=(const EngineCapture&) = delete;

    CaptureStartResult start(int fps, int bitrate, int monitor, bool cursor) override;
    void stop() override;
    void setBitrate(int bitrate) override { engine_.setBitrate(bitrate); }
    void setFps(int fps) override { engine_.setFps(fps); }
    void setCursor(bool on) override { engine_.setCursor(on); }
    void requestKeyframe() override { engine_.requestKeyframe(); }
    CaptureStats stats() override { return engine_.stats(); }
    std::string encoderName() override { return engine_.encoderName(); }
    std::vector<std::string> monitors() override { return CaptureEngine::enumerateMonitors(); }
    void setFrameSink(FrameSink sink) override { sender_.setSink(std::move(sink)); }
    void setDesktopHook(std::function<void()> hook) override { engine_.setDesktopHook(std::move(hook)); }
    bool running() const { return engine_.running(); }

private:
    void _stopLocked();

    // start and stop come from the pipe server thread and, at shutdown, from
    // the main thread while a client may be leaving; they run one at a time.
    std::mutex controlMutex_;
    // Declared before the engine so it outlives it: the capture thread feeds
    // it. Frames it throws away are made good by the next key frame.
    FrameSender sender_{[this] { engine_.requestKeyframe(); }};
    CaptureEngine engine_;
};

}  // namespace corvane
