/*
 * Runs screen capture and H.264 encoding on a dedicated thread, while start and stop are
 * serialised by a mutex on the control thread. start gets a pipeline from the factory, opens the
 * screen, converter and encoder in that order, then hands the pipeline to the capture thread.
 * Rate, frame rate, cursor and key-frame requests arrive through atomics that the loop reads
 * before each frame. Every encoder output passes through a sink that adds the sequence header and
 * hands the frame to the callback.
 */
#include "capture/capture_engine.h"

#include <chrono>

#include "capture/access_unit.h"

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;

// The engine's millisecond clock (fractions kept for the statistics).
double nowMs() {
    // The steady_clock epoch is arbitrary, so only differences between these values mean anything.
    return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

void sleepMs(int ms) {
    // Zero or negative waits are skipped, so a late frame never sleeps.
    if (ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

constexpr int kReopenRetryMs = 200;
constexpr int kFailedAcquireMs = 20;

}  // namespace

CaptureEngine::CaptureEngine(CapturePipelineFactory factory) : factory_(std::move(factory)) {}

CaptureEngine::~CaptureEngine() {
    stop();
}

CaptureStartResult CaptureEngine::start(int fps, int bitrate, int monitorIndex, bool drawCursor) {
    std::lock_guard control(controlMutex_);
    // A second start returns the running size and ignores its new fps, bitrate, monitor and cursor
    // arguments.
    if (running_) {
        return {true, width_, height_, {}};
    }
    fps_ = clampFps(fps);
    bitrate_ = clampBitrate(bitrate);
    drawCursor_ = drawCursor;
    DesktopHook hook;
    {
        std::lock_guard lock(hookMutex_);
        hook = desktopHook_;
    }
    std::unique_ptr<CapturePipeline> pipeline = factory_(monitorIndex < 0 ? 0 : monitorIndex, hook);

    // Each step runs only if the earlier ones returned an empty error, so the first failure's
    // message is the one returned.
    std::string error = pipeline->openScreen();
    if (error.empty()) {
        error = pipeline->createConverter();
    }
    if (error.empty()) {
        std::string name;
        error = pipeline->createEncoder(fps_, bitrate_, name);
        if (!name.empty()) {
            std::lock_guard lock(nameMutex_);
            encoderName_ = name;
        }
    }
    if (!error.empty()) {
        // An encoder activated before a later step failed is ended properly.
        pipeline->endStream();
        return {false, 0, 0, error};
    }

    sequenceHeader_ = pipeline->readSequenceHeader();
    cursor_ = CursorState{};
    // pipeline_, the size and running_ are all set before the thread starts, because the loop
    // dereferences pipeline_ and exits at once while running_ is false.
    pipeline_ = std::move(pipeline);
    width_ = pipeline_->width();
    height_ = pipeline_->height();
    running_ = true;
    captureThread_ = std::thread([this] { _captureLoop(); });
    return {true, width_, height_, {}};
}

void CaptureEngine::stop() {
    std::lock_guard control(controlMutex_);
    if (!running_ && !captureThread_.joinable()) {
        return;
    }
    // Clearing running_ ends the loop after its current iteration. The join comes before endStream
    // so that the capture thread has stopped using the pipeline before it is ended and destroyed.
    running_ = false;
    if (captureThread_.joinable()) {
        captureThread_.join();
    }
    if (pipeline_) {
        pipeline_->endStream();
        pipeline_.reset();
    }
}

void CaptureEngine::setBitrate(int bitrate) {
    bitrate_ = clampBitrate(bitrate);
}

void CaptureEngine::setFps(int fps) {
    fps_ = clampFps(fps);
}

void CaptureEngine::setCursor(bool on) {
    // Ask for the key frame before the capture thread can see the new setting:
    // the picture that setting produces must be that key frame, and a request
    // raised after it would wait for a change that may never come.
    if (drawCursor_.load() != on) {
        keyframeRequest_ = true;
        drawCursor_ = on;
    }
}

void CaptureEngine::requestKeyframe() {
    keyframeRequest_ = true;
}

CaptureStats CaptureEngine::stats() const {
    return {captureFps_, encodeFps_, captureMs_, encodeMs_};
}

std::string CaptureEngine::encoderName() const {
    std::lock_guard lock(nameMutex_);
    return encoderName_;
}

void CaptureEngine::setFrameCallback(FrameCallback callback) {
    std::lock_guard lock(callbackMutex_);
    frameCallback_ = std::move(callback);
}

void CaptureEngine::setDesktopHook(DesktopHook hook) {
    std::lock_guard lock(hookMutex_);
    desktopHook_ = std::move(hook);
}

void CaptureEngine::_deliver(EncodedFrame&& frame) {
    // The callback runs with callbackMutex_ held. setFrameCallback therefore waits for a delivery
    // in progress, and a callback that calls setFrameCallback itself would deadlock.
    std::lock_guard lock(callbackMutex_);
    if (frameCallback_) {
        frameCallback_(std::move(frame));
    }
}

void CaptureEngine::_publish(const CaptureStats& stats) {
    captureFps_ = stats.captureFps;
    encodeFps_ = stats.encodeFps;
    captureMs_ = stats.captureMs;
    encodeMs_ = stats.encodeMs;
}

void CaptureEngine::_captureLoop() {
    CapturePipeline& pipeline = *pipeline_;
    pipeline.beginCaptureThread();
    int appliedBitrate = bitrate_;
    window_ = StatsWindow(static_cast<int64_t>(nowMs()));
    double pacingMark = 0;

    const EncoderOutputSink sink = [this, &pipeline](std::span<const uint8_t> bytes,
                                                     bool cleanPoint) {
        // When start found no header and this output carries none, the header is read again from
        // the pipeline. This repeats before each such output until one is obtained.
        if (sequenceHeader_.empty() && !containsNalType(bytes, kNalSps)) {
            sequenceHeader_ = pipeline.readSequenceHeader();
        }
        _deliver(assembleAccessUnit(bytes, cleanPoint, sequenceHeader_));
    };

    while (running_) {
        const int bitrate = bitrate_;
        // If there are no codec settings, appliedBitrate stays unchanged, so the change is tried
        // again on every iteration.
        if (bitrate != appliedBitrate && pipeline.hasCodecSettings()) {
            pipeline.applyBitrate(bitrate);
            appliedBitrate = bitrate;
            // Encoders that are re-opened for a new rate may announce a new header.
            std::vector<uint8_t> header = pipeline.readSequenceHeader();
            if (!header.empty()) {
                sequenceHeader_ = std::move(header);
            }
        }
        if (keyframeRequest_.exchange(false) && pipeline.hasCodecSettings()) {
            pipeline.forceKeyframe();
        }

        const double intervalMs = frameIntervalMs(fps_);
        const double sinceMark = nowMs() - pacingMark;
        // Example: with a 33.3 ms interval and 10 ms since the mark, the thread sleeps 23 ms. The
        // mark is reset after the sleep, so intervals run from one iteration's start to the next;
        // a zero initial mark means the first iteration does not sleep.
        if (sinceMark < intervalMs) {
            sleepMs(static_cast<int>(intervalMs - sinceMark));
        }
        pacingMark = nowMs();

        if (!pipeline.screenOpen()) {
            // While the screen cannot be reopened, the loop retries every 200 ms without
            // capturing.
            if (!pipeline.reopenScreen()) {
                sleepMs(kReopenRetryMs);
                continue;
            }
            // A decoder joining after the switch needs a fresh key frame.
            if (pipeline.hasCodecSettings()) {
                pipeline.forceKeyframe();
            }
        }
        _captureOnce(pipeline, intervalMs, pacingMark, sink);
    }
    pipeline.endCaptureThread();
}

void CaptureEngine::_captureOnce(CapturePipeline& pipeline, double intervalMs, double pacingMark,
                                 const EncoderOutputSink& sink) {
    AcquiredFrame info;
    // The wait for a frame is bounded by the interval, truncated to whole milliseconds.
    switch (pipeline.acquireFrame(static_cast<int>(intervalMs), drawCursor_, info)) {
        case AcquireStatus::Timeout:
            // Nothing changed: no frame is repeated.
            pipeline.serveEncoderEvents(sink);
            return;
        case AcquireStatus::Lost:
        case AcquireStatus::Failed:
            sleepMs(kFailedAcquireMs);
            return;
        case AcquireStatus::Frame:
            break;
    }
    const double acquiredAt = nowMs();
    // Capture time counts from the pacing mark, so it includes the wait for the frame.
    window_.addCaptured(acquiredAt - pacingMark);
    // Position and shape persist in cursor_ across frames; only the parts the acquisition reports
    // as new are replaced.
    if (info.pointerUpdated) {
        cursor_.x = info.pointerX;
        cursor_.y = info.pointerY;
        cursor_.visible = info.pointerVisible;
    }
    if (info.newShapeSize != 0) {
        RawPointerShape raw;
        if (pipeline.readPointerShape(info.newShapeSize, raw)) {
            convertPointerShape(raw, cursor_.image);
        }
    }
    if (drawCursor_ && cursor_.visible && !cursor_.image.empty()) {
        const PointerClip clip =
            clipPointer(cursor_.image, cursor_.x, cursor_.y, pipeline.width(), pipeline.height());
        if (!clip.empty()) {
            pipeline.composeCursor(cursor_.image, clip);
        }
    }
    const bool converted = pipeline.convertFrame();
    // The frame is released whether or not conversion succeeded. Only successful encodes add to
    // the encode statistics.
    pipeline.releaseFrame();
    if (converted && pipeline.encodeFrame(static_cast<int64_t>(acquiredAt), intervalMs, sink)) {
        window_.addEncoded(nowMs() - acquiredAt);
    }

    CaptureStats stats;
    // The shared figures are replaced only when publish reports a completed window.
    if (window_.publish(static_cast<int64_t>(nowMs()), stats)) {
        _publish(stats);
    }
}

}  // namespace corvane
