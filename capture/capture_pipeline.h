// The platform objects of one capture (screen source, cursor composition,
// colour conversion, encoder) behind the operations the engine's portable
// logic drives. One implementation per platform, chosen by CMake, plus a
// scripted fake for tests. A pipeline is created at each start and destroyed
// at stop or on a failed start; it releases its objects in reverse order of
// creation.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "capture/pointer_shape.h"

namespace corvane {

enum class AcquireStatus {
    Frame,    // a new picture (the screen or the pointer changed)
    Timeout,  // nothing changed within the time-out
    Lost,     // the screen source is gone; the pipeline has closed it for re-opening
    Failed,   // any other failure
};

// What an acquired frame reports about the pointer.
struct AcquiredFrame {
    bool pointerUpdated = false;  // position and visibility below are valid
    int pointerX = 0;
    int pointerY = 0;
    bool pointerVisible = false;
    uint32_t newShapeSize = 0;  // non-zero: a new shape of this size can be read
};

// Receives one output of the encoder: bytes of one access unit and whether
// the encoder marked it as a clean point.
using EncoderOutputSink = std::function<void(std::span<const uint8_t> bytes, bool cleanPoint)>;

using DesktopHook = std::function<void()>;

class CapturePipeline {
public:
    virtual ~CapturePipeline() = default;

    // --- start, on the caller's thread (returns "" or the error text) ---
    // Device, output (the monitor index or else output 0), desktop hook,
    // screen source. Sets width() and height().
    virtual std::string openScreen() = 0;
    // Colour conversion (and cursor composition objects).
    virtual std::string createConverter() = 0;
    // Tries the encoders in order; encoderName is set as soon as one is chosen,
    // even if a later step fails.
    virtual std::string createEncoder(int fps, int bitrate, std::string& encoderName) = 0;
    // Captured output size; valid after openScreen succeeded.
    virtual int width() const = 0;
    virtual int height() const = 0;

    // --- the capture thread ---
    // Called first and last on the capture thread: thread priority, COM
    // apartment and timer resolution where the platform has them.
    virtual void beginCaptureThread() {}
    virtual void endCaptureThread() {}
    // Whether the screen source is open (false after a lost one).
    virtual bool screenOpen() const = 0;
    // Calls the desktop hook and makes one attempt to open the screen again.
    virtual bool reopenScreen() = 0;
    // Waits at most timeoutMs for a changed picture. wantPointer: a moved or
    // changed pointer counts as a change (the pointer is drawn).
    virtual AcquireStatus acquireFrame(int timeoutMs, bool wantPointer, AcquiredFrame& info) = 0;
    // Reads the pointer shape the last acquired frame announced.
    virtual bool readPointerShape(uint32_t size, RawPointerShape& shape) = 0;
    // Draws the pointer over the acquired picture; false leaves it plain.
    virtual bool composeCursor(const CursorImage& image, const PointerClip& clip) = 0;
    // Converts the acquired (or composed) picture into encoder input.
    virtual bool convertFrame() = 0;
    // Gives the acquired picture back to the screen source.
    virtual void releaseFrame() = 0;
    // Feeds the converted picture (time in ms of the engine's clock); output
    // goes to sink. False: the picture was dropped.
    virtual bool encodeFrame(int64_t timeMs, double intervalMs, const EncoderOutputSink& sink) = 0;
    // Handles pending encoder events without waiting (asynchronous encoders).
    virtual void serveEncoderEvents(const EncoderOutputSink& sink) = 0;
    // Whether run-time rate and key-frame settings can be applied.
    virtual bool hasCodecSettings() const = 0;
    virtual void applyBitrate(int bitrate) = 0;
    virtual void forceKeyframe() = 0;
    // SPS and PPS in Annex B form, or empty when the encoder does not tell.
    virtual std::vector<uint8_t> readSequenceHeader() = 0;

    // --- stop or failed start, after the capture thread has ended ---
    // End of stream, drain and end of streaming; the drained output is not fetched.
    virtual void endStream() = 0;
};

using CapturePipelineFactory =
    std::function<std::unique_ptr<CapturePipeline>(int monitorIndex, DesktopHook hook)>;

// The platform's pipeline (Windows: DXGI + Media Foundation; Linux: XCB + FFmpeg).
std::unique_ptr<CapturePipeline> makePlatformCapturePipeline(int monitorIndex, DesktopHook hook);

// Labels of the platform's monitors.
std::vector<std::string> enumeratePlatformMonitors();

}  // namespace corvane
