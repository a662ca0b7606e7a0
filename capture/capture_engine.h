// The capture engine: turns one screen into a stream of H.264 access units.
// One per process (the host service's worker or the video plug-in). The
// platform objects live in a CapturePipeline created at each start; the
// pacing, statistics, rate and key-frame control and the bitstream
// post-processing are here, the same on every platform.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_pipeline.h"
#include "capture/capture_settings.h"
#include "capture/capture_start_result.h"
#include "capture/capture_stats.h"
#include "capture/encoded_frame.h"

namespace corvane {

class CaptureEngine {
public:
    using FrameCallback = std::function<void(EncodedFrame&&)>;

    // Uses the platform's pipeline.
    CaptureEngine();
    // Uses pipelines from factory (tests pass a fake).
    explicit CaptureEngine(CapturePipelineFactory factory);
    // Stops a running capture.
    ~CaptureEngine();
    CaptureEngine(const CaptureEngine&) = delete;
    CaptureEngine& operator=(const CaptureEngine&) = delete;

    // Control thread. Starts a capture; while one runs, answers success at once
    // and changes nothing. Blocks while the screen and encoder are opened.
    CaptureStartResult start(int fps, int bitrate, int monitorIndex, bool drawCursor);
    // Control thread. Ends the capture thread and destroys the pipeline; no-op when idle.
    void stop();
    // Any thread. Stores max(bitrate, 500000); applied before the next frame.
    void setBitrate(int bitrate);
    // Any thread. Stores fps limited to 1..60; used from the next frame interval.
    void setFps(int fps);
    // Any thread. Stores the flag; a change also requests a key frame.
    void setCursor(bool on);
    // Any thread. The next frame is encoded as a key frame.
    void requestKeyframe();
    // Any thread. The statistics of the last full second (kept after stop).
    CaptureStats stats() const;
    // Any thread. Name of the encoder chosen at the last start (kept after stop).
    std::string encoderName() const;
    // Any thread. Replaces the frame callback under its mutex; it is called on
    // the capture thread with every frame.
    void setFrameCallback(FrameCallback callback);
    // Control thread, before start. Called before the screen is (re)opened, on
    // the thread that opens it.
    void setDesktopHook(DesktopHook hook);
    // Any thread. Labels of the capturable monitors.
    static std::vector<std::string> enumerateMonitors();

    // Any thread. Current values.
    bool running() const { return running_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int fps() const { return fps_; }
    int bitrate() const { return bitrate_; }
    bool drawCursor() const { return drawCursor_; }

private:
    void _captureLoop();
    void _captureOnce(CapturePipeline& pipeline, double intervalMs, double pacingMark,
                      const EncoderOutputSink& sink);
    void _deliver(EncodedFrame&& frame);
    void _publish(const CaptureStats& stats);

    CapturePipelineFactory factory_;
    std::mutex controlMutex_;  // serialises start and stop

    std::atomic<bool> running_{false};
    std::atomic<bool> keyframeRequest_{false};
    std::atomic<bool> drawCursor_{false};
    std::atomic<int> fps_{kDefaultFps};
    std::atomic<int> bitrate_{kDefaultBitrate};
    std::atomic<int> width_{0};
    std::atomic<int> height_{0};
    std::atomic<double> captureFps_{0};
    std::atomic<double> encodeFps_{0};
    std::atomic<double> captureMs_{0};
    std::atomic<double> encodeMs_{0};

    mutable std::mutex nameMutex_;
    std::string encoderName_;

    std::mutex hookMutex_;
    DesktopHook desktopHook_;

    std::mutex callbackMutex_;
    FrameCallback frameCallback_;

    // Capture thread state; owned by the capture thread while running.
    struct CursorState {
        CursorImage image;
        int x = 0;
        int y = 0;
        bool visible = false;
    };
    CursorState cursor_;
    StatsWindow window_{0};
    std::vector<uint8_t> sequenceHeader_;

    std::unique_ptr<CapturePipeline> pipeline_;
    std::thread captureThread_;
};

}  // namespace corvane
