/*
 * Wraps one DecoderBackend behind a single mutex, so decoding on the UI thread and drawing on the
 * drawing thread never touch the backend at once. create gates everything through created_. submit
 * feeds one access unit, drains whatever pictures come out and refreshes the statistics.
 * lockForDisplay leaves the mutex held across the borrow until unlockAfterDisplay.
 */
#include "plugin/decoder/video_decoder.h"

#include <chrono>

#include "plugin/decoder/self_test_sample.h"

namespace corvane {

VideoDecoder::VideoDecoder() : VideoDecoder(makePlatformDecoderBackend()) {}

VideoDecoder::VideoDecoder(std::unique_ptr<DecoderBackend> backend)
    : backend_(std::move(backend)) {}

VideoDecoder::~VideoDecoder() {
    std::lock_guard lock(mutex_);
    backend_.reset();
}

std::string VideoDecoder::create(int width, int height) {
    std::lock_guard lock(mutex_);
    if (!backend_) {
        return "H.264-декодер не найден";
    }
    // Sizes below 1 become 0, so create(-5, 720) asks the backend for (0, 720).
    const std::string error = backend_->create(width < 1 ? 0 : width, height < 1 ? 0 : height);
    // submit refuses all input until a create has succeeded.
    created_ = error.empty();
    return error;
}

bool VideoDecoder::submit(std::span<const uint8_t> bytes, bool key) {
    std::lock_guard lock(mutex_);
    if (bytes.empty() || !created_) {
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    // A stream joined in the middle: whatever the decoder holds from before
    // the first key frame can only produce garbage.
    if (key && stats_.decodedFrames == 0 && !stats_.flushedOnKey) {
        stats_.flushedOnKey = true;
        backend_->flush();
    }
    ++stats_.submitted;
    const FeedResult fed = backend_->feed(bytes);
    // A rejected unit counts as both submitted and rejected and skips draining, so size and
    // decodeMs keep their previous values.
    if (fed.status == FeedStatus::Rejected) {
        ++stats_.rejected;
        stats_.lastStatus = fed.code;
        return false;
    }
    // drainOutput writes its own status straight into lastStatus and returns how many pictures it
    // produced.
    const int produced = backend_->drainOutput(stats_.lastStatus);
    stats_.decodedFrames += produced;
    stats_.width = backend_->width();
    stats_.height = backend_->height();
    stats_.decodeMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return produced > 0;
}

std::pair<int, int> VideoDecoder::size() const {
    std::lock_guard lock(mutex_);
    return {stats_.width, stats_.height};
}

VideoDecoderStats VideoDecoder::stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

std::optional<DisplaySurface> VideoDecoder::lockForDisplay() {
    // Locked by hand rather than with a guard, because on success the lock must outlive this call.
    mutex_.lock();
    if (backend_) {
        const DisplaySurface surface = backend_->surface();
        if (surface.handle) {
            return surface;  // the mutex stays held until unlockAfterDisplay
        }
    }
    mutex_.unlock();
    return std::nullopt;
}

void VideoDecoder::unlockAfterDisplay() {
    mutex_.unlock();
}

bool VideoDecoder::canDecode() {
    // A function-local static, so the lambda runs once with thread-safe initialisation; every
    // later call returns the cached answer.
    static const bool result = [] {
        VideoDecoder decoder;
        if (!decoder.create(0, 0).empty()) {
            return false;
        }
        // Passes only if a picture came out and its width matches the self-test stream's width.
        return decoder.submit(kSelfTestSample, true) && decoder.size().first == kSelfTestWidth;
    }();
    return result;
}

}  // namespace corvane
