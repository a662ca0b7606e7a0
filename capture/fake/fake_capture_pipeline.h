// A scripted stand-in for the platform pipeline: the test queues screen events
// and encoder outputs in a FakeCaptureWorld, the engine drives a
// FakeCapturePipeline, and the world records what the engine asked for.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "capture/capture_pipeline.h"

namespace corvane::fake {

struct FakeScreenEvent {
    AcquireStatus status = AcquireStatus::Frame;
    AcquiredFrame info;
    RawPointerShape shape;  // read when info.newShapeSize != 0
};

struct FakeEncoderOutput {
    std::vector<uint8_t> bytes;
    bool cleanPoint = false;
};

// Shared between the test thread and the capture thread; every member is
// guarded by mutex.
struct FakeCaptureWorld {
    mutable std::mutex mutex;
    std::condition_variable changed;

    // Set-up (before start).
    std::vector<std::pair<int, int>> monitors{{64, 48}};
    std::string openError;
    std::string converterError;
    std::string encoderError;
    std::string encoderName = "Fake H.264 (ПРОГРАММНЫЙ)";
    bool codecSettings = true;
    bool reopenFails = false;
    std::vector<uint8_t> sequenceHeader;
    uint8_t screenValue = 100;  // every byte of the BGRA screen

    // Script.
    std::deque<FakeScreenEvent> events;
    std::deque<FakeEncoderOutput> outputs;  // one per encoded frame; else a plain P slice

    // Records.
    int openedMonitor = -1;
    int hookCalls = 0;
    int reopens = 0;
    int acquires = 0;
    int encodedFrames = 0;
    int forcedKeyframes = 0;
    int endStreams = 0;
    int pipelinesAlive = 0;
    std::vector<int> appliedBitrates;
    std::vector<uint8_t> lastPicture;  // BGRA picture last converted

    void pushEvent(FakeScreenEvent event);
    // Waits (bounded) until pred holds under the mutex.
    bool waitFor(const std::function<bool()>& pred,
                 std::chrono::milliseconds limit = std::chrono::seconds(10));
};

class FakeCapturePipeline final : public CapturePipeline {
public:
    FakeCapturePipeline(std::shared_ptr<FakeCaptureWorld> world, int monitorIndex,
                        DesktopHook hook);
    ~FakeCapturePipeline() override;

    std::string openScreen() override;
    std::string createConverter() override;
    std::string createEncoder(int fps, int bitrate, std::string& encoderName) override;
    int width() const override { return width_; }
    int height() const override { return height_; }
    bool screenOpen() const override;
    bool reopenScreen() override;
    AcquireStatus acquireFrame(int timeoutMs, bool wantPointer, AcquiredFrame& info) override;
    bool readPointerShape(uint32_t size, RawPointerShape& shape) override;
    bool composeCursor(const CursorImage& image, const PointerClip& clip) override;
    bool convertFrame() override;
    void releaseFrame() override {}
    bool encodeFrame(int64_t timeMs, double intervalMs, const EncoderOutputSink& sink) override;
    void serveEncoderEvents(const EncoderOutputSink&) override {}
    bool hasCodecSettings() const override;
    void applyBitrate(int bitrate) override;
    void forceKeyframe() override;
    std::vector<uint8_t> readSequenceHeader() override;
    void endStream() override;

private:
    std::shared_ptr<FakeCaptureWorld> world_;
    int monitorIndex_;
    DesktopHook hook_;
    int width_ = 0;
    int height_ = 0;
    bool open_ = false;  // capture thread only after start
    bool encoderExists_ = false;
    RawPointerShape pendingShape_;
    std::vector<uint8_t> picture_;
};

// A factory for CaptureEngine that builds fake pipelines over world.
CapturePipelineFactory fakePipelineFactory(std::shared_ptr<FakeCaptureWorld> world);

}  // namespace corvane::fake
