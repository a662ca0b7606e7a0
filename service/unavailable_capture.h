// Stand-in used while no capture engine is built into the worker: every
// start fails with a clear text; all other commands succeed and do nothing.
#pragma once

#include "service/capture_control.h"

namespace corvane {

class UnavailableCapture final : public CaptureControl {
public:
    CaptureStartResult start(int, int, int, bool) override { return {false, 0, 0, "движок захвата не подключён"}; }
    void stop() override {}
    void setBitrate(int) override {}
    void setFps(int) override {}
    void setCursor(bool) override {}
    void requestKeyframe() override {}
    CaptureStats stats() override { return {}; }
    std::string encoderName() override { return {}; }
    std::vector<std::string> monitors() override { return {}; }
    void setFrameSink(FrameSink) override {}
    void setDesktopHook(std::function<void()>) override {}
};

}  // namespace corvane
