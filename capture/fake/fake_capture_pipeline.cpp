/*
 * Runs a scripted capture pipeline for tests against a shared FakeCaptureWorld: every method that
 * reads the script or records a call takes the world's mutex, and the ones that change something a
 * test waits on (events taken, pipelines alive, reopen attempts, encoded frames) also notify the
 * world's condition variable so FakeCaptureWorld::waitFor wakes. openScreen has to succeed before
 * acquireFrame, because acquireFrame sizes picture_ from width_ and height_. composeCursor and
 * convertFrame then work on that picture. Each encodeFrame takes the next queued encoder output,
 * or a fixed slice when none is queued.
 */
#include "capture/fake/fake_capture_pipeline.h"

#include "capture/capture_settings.h"

namespace corvane::fake {

// The lock is released before notifying, so a woken waiter can take the mutex at once.
void FakeCaptureWorld::pushEvent(FakeScreenEvent event) {
    {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    }
    changed.notify_all();
}

// wait_for checks pred under the lock before the first wait and after each wake. It returns pred's
// last value, so false means the limit passed with pred still false.
bool FakeCaptureWorld::waitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, pred);
}

// Counting live pipelines lets a test check that the engine destroyed each pipeline at stop or
// after a failed start.
FakeCapturePipeline::FakeCapturePipeline(std::shared_ptr<FakeCaptureWorld> world, int monitorIndex,
                                         DesktopHook hook)
    : world_(std::move(world)), monitorIndex_(monitorIndex), hook_(std::move(hook)) {
    std::lock_guard lock(world_->mutex);
    ++world_->pipelinesAlive;
}

// Notifies so that a test waiting for pipelinesAlive to fall wakes.
FakeCapturePipeline::~FakeCapturePipeline() {
    {
        std::lock_guard lock(world_->mutex);
        --world_->pipelinesAlive;
    }
    world_->changed.notify_all();
}

std::string FakeCapturePipeline::openScreen() {
    std::lock_guard lock(world_->mutex);
    // When openError is set, nothing is recorded: openedMonitor stays -1, the hook is not called
    // and open_ stays false.
    if (!world_->openError.empty()) {
        return world_->openError;
    }
    // For example, a requested index of 3 with the single default monitor gives index 0, so the
    // size is 64 × 48.
    const int index = chooseMonitor(monitorIndex_, static_cast<int>(world_->monitors.size()));
    world_->openedMonitor = index;
    width_ = world_->monitors[index].first;
    height_ = world_->monitors[index].second;
    // The hook runs while the world's mutex is held, so a hook must not lock that mutex.
    if (hook_) {
        ++world_->hookCalls;
        hook_();
    }
    open_ = true;
    return {};
}

std::string FakeCapturePipeline::createConverter() {
    std::lock_guard lock(world_->mutex);
    return world_->converterError;
}

std::string FakeCapturePipeline::createEncoder(int, int, std::string& encoderName) {
    std::lock_guard lock(world_->mutex);
    // The name is set before the scripted error is returned, as the interface asks. encoderExists_
    // is set even on error, so endStream still counts.
    encoderName = world_->encoderName;
    encoderExists_ = true;
    return world_->encoderError;
}

bool FakeCapturePipeline::screenOpen() const {
    return open_;
}

bool FakeCapturePipeline::reopenScreen() {
    {
        std::lock_guard lock(world_->mutex);
        ++world_->reopens;
        if (hook_) {
            ++world_->hookCalls;
            hook_();
        }
        // reopenFails alone decides the outcome. Every attempt is counted and notified, so a test
        // can wait for a number of retries.
        open_ = !world_->reopenFails;
    }
    world_->changed.notify_all();
    return open_;
}

AcquireStatus FakeCapturePipeline::acquireFrame(int timeoutMs, bool, AcquiredFrame& info) {
    std::unique_lock lock(world_->mutex);
    // The call is counted and notified before waiting, so a test can wait until the engine sits in
    // acquireFrame and only then push events.
    ++world_->acquires;
    world_->changed.notify_all();
    if (!world_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [this] { return !world_->events.empty(); })) {
        return AcquireStatus::Timeout;
    }
    FakeScreenEvent event = std::move(world_->events.front());
    world_->events.pop_front();
    if (event.status == AcquireStatus::Lost) {
        // A Lost event closes the screen, so screenOpen answers false and the engine goes to
        // reopenScreen.
        open_ = false;
    }
    info = event.info;
    pendingShape_ = std::move(event.shape);
    // The picture is rebuilt for each event, for example 64 × 48 × 4 = 12288 bytes of screenValue.
    // A pointer drawn into the previous picture does not carry over.
    picture_.assign(static_cast<size_t>(width_) * height_ * 4, world_->screenValue);
    return event.status;
}

bool FakeCapturePipeline::readPointerShape(uint32_t, RawPointerShape& shape) {
    // Hands back the shape carried by the last event, whatever size is passed in. The shape is
    // empty if that event had none.
    shape = pendingShape_;
    return true;
}

bool FakeCapturePipeline::composeCursor(const CursorImage& image, const PointerClip& clip) {
    // Byte offset of the clip's corner with a row pitch of width × 4. For example, (10, 5) in a
    // 64-pixel-wide picture gives (5 × 64 + 10) × 4 = 1320.
    uint8_t* topLeft = picture_.data() + (static_cast<size_t>(clip.y) * width_ + clip.x) * 4;
    blendPointer(topLeft, width_ * 4, image, clip);
    return true;
}

bool FakeCapturePipeline::convertFrame() {
    std::lock_guard lock(world_->mutex);
    // Keeps a copy, so a test can check the composed pixels after the capture thread moves on.
    world_->lastPicture = picture_;
    return true;
}

bool FakeCapturePipeline::encodeFrame(int64_t, double, const EncoderOutputSink& sink) {
    FakeEncoderOutput output;
    {
        std::lock_guard lock(world_->mutex);
        if (!world_->outputs.empty()) {
            output = std::move(world_->outputs.front());
            world_->outputs.pop_front();
        } else {
            output.bytes = {0, 0, 0, 1, 0x41, 0x9A, 0x02};  // a non-IDR slice
        }
    }
    // The sink runs without the world's mutex held. encodedFrames rises only after the sink
    // returns, so a test that sees the count rise knows the bytes were delivered.
    sink(output.bytes, output.cleanPoint);
    {
        std::lock_guard lock(world_->mutex);
        ++world_->encodedFrames;
    }
    world_->changed.notify_all();
    return true;
}

bool FakeCapturePipeline::hasCodecSettings() const {
    std::lock_guard lock(world_->mutex);
    return world_->codecSettings;
}

void FakeCapturePipeline::applyBitrate(int bitrate) {
    std::lock_guard lock(world_->mutex);
    world_->appliedBitrates.push_back(bitrate);
}

void FakeCapturePipeline::forceKeyframe() {
    std::lock_guard lock(world_->mutex);
    ++world_->forcedKeyframes;
}

std::vector<uint8_t> FakeCapturePipeline::readSequenceHeader() {
    std::lock_guard lock(world_->mutex);
    return world_->sequenceHeader;
}

void FakeCapturePipeline::endStream() {
    std::lock_guard lock(world_->mutex);
    // Counts only when createEncoder was reached, so a start that fails earlier shows zero
    // end-of-stream calls.
    if (encoderExists_) {
        ++world_->endStreams;
    }
}

CapturePipelineFactory fakePipelineFactory(std::shared_ptr<FakeCaptureWorld> world) {
    // Each pipeline holds its own reference to the world, so the world outlives every pipeline the
    // factory builds.
    return [world](int monitorIndex, DesktopHook hook) -> std::unique_ptr<CapturePipeline> {
        return std::make_unique<FakeCapturePipeline>(world, monitorIndex, std::move(hook));
    };
}

}  // namespace corvane::fake
