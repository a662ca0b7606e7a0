// Where the plug-in's capture runs: through the host service when its pipe
// opens, else in-process with the capture engine. The choice is made anew at
// every start; a service that is reachable but fails is an error, never a
// reason to capture in-process. A capture through the service outlives its
// worker: when the watchdog has started a new one, the next call (the host
// asks for statistics every second) connects again and starts the same
// capture, whose first frame is a key frame. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "capture/capture_engine.h"
#include "capture/capture_start_result.h"
#include "capture/capture_stats.h"
#include "plugin/host_client/host_pipe_client.h"

namespace corvane {

class CaptureControl {
public:
    // Called on the service client's reader thread or the capture thread.
    using FrameSink = std::function<void(std::vector<uint8_t> data, bool key)>;

    static constexpr int kRequestTimeoutMs = 1200;

    CaptureControl(HostPipeClient& service, CaptureEngine& engine, FrameSink sink);

    CaptureStartResult start(int fps, int bitrate, int monitor, bool cursor);
    // Stops the service's capture (if it runs one for us) and the engine's.
    void stop();
    void setBitrate(int bitrate);
    void setFps(int fps);
    void setCursor(bool on);
    void requestKeyframe();

    bool hostViaService() const { return viaService_; }
    // The service's encoder while it captures, else the engine's.
    std::string encoderName() const;
    // Through the service: its "stats" reply, 0 for what is missing.
    CaptureStats stats();

private:
    struct Settings {
        int fps = 0;
        int bitrate = 0;
        int monitor = 0;
        bool cursor = false;
    };

    CaptureStartResult _startInService(const Settings& settings);
    // True while the service captures for us, after starting the capture
    // again in a new worker if the one that ran it went away.
    bool _serviceCaptures();

    HostPipeClient& service_;
    CaptureEngine& engine_;
    const FrameSink sink_;
    bool viaService_ = false;
    // What the service's capture runs with now, to start it again as it was.
    Settings settings_;
    std::string serviceEncoderName_;
};

}  // namespace corvane
