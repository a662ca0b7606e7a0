/*
 * Carries one monitor's frames into the encoder. The optional hook runs before each screen open.
 * The encoder is sized to the screen. Each frame is acquired, the pointer optionally composed,
 * then converted and encoded. Every converted rectangle is marked in changed_, and the marks are
 * cleared only after a successful encode. The pointer is drawn over a separate patch, so the
 * screen's pixels stay clean. drawnPointer_ records where the picture shows a pointer, so that
 * spot is converted clean again on the next frame. fullConvertPending_ forces a whole-picture
 * conversion after a new encoder is created and after any failed conversion.
 */
#include "capture/linux/linux_capture_pipeline.h"

#include <cstring>
#include <utility>

namespace corvane::linux_capture {

LinuxCapturePipeline::LinuxCapturePipeline(int monitorIndex, DesktopHook hook,
                                           SoftwareEncoder software)
    : monitorIndex_(monitorIndex), hook_(std::move(hook)), software_(software) {}

LinuxCapturePipeline::~LinuxCapturePipeline() = default;

std::string LinuxCapturePipeline::openScreen() {
    if (hook_) {
        hook_();
    }
    return screen_.open(monitorIndex_);
}

// A new encoder's picture holds nothing of the screen yet, so the next conversion must cover all
// of it. An empty return means success.
std::string LinuxCapturePipeline::createEncoder(int fps, int bitrate, std::string& encoderName) {
    std::string error;
    encoder_ = openH264Encoder({width(), height(), fps}, bitrate, software_, encoderName, error);
    changed_.resize(width(), height());
    fullConvertPending_ = true;
    return encoder_ ? std::string() : error;
}

void LinuxCapturePipeline::applyBitrate(int bitrate) {
    if (encoder_) {
        encoder_->setBitrate(bitrate);
    }
}

void LinuxCapturePipeline::forceKeyframe() {
    if (encoder_) {
        encoder_->forceKeyframe();
    }
    screen_.deliverAgain();
}

std::vector<uint8_t> LinuxCapturePipeline::readSequenceHeader() {
    return encoder_ ? encoder_->sequenceHeader() : std::vector<uint8_t>{};
}

void LinuxCapturePipeline::endStream() {
    if (encoder_) {
        encoder_->endStream();
    }
}

// The size is read before open, because open replaces it. Closing on a size change makes
// screenOpen() report false.
bool LinuxCapturePipeline::reopenScreen() {
    const int width = screen_.width();
    const int height = screen_.height();
    if (hook_) {
        hook_();
    }
    if (!screen_.open(monitorIndex_).empty()) {
        return false;
    }
    // The encoder was opened for the old size; a monitor that changed its
    // mode cannot be fed to it.
    if (screen_.width() != width || screen_.height() != height) {
        screen_.close();
        return false;
    }
    return true;
}

AcquireStatus LinuxCapturePipeline::acquireFrame(int timeoutMs, bool wantPointer,
                                                 AcquiredFrame& info) {
    return screen_.acquire(timeoutMs, wantPointer, info);
}

bool LinuxCapturePipeline::readPointerShape(uint32_t, RawPointerShape& shape) {
    return screen_.readPointerShape(shape);
}

// Example: a clip at 101,51 of 20×20 aligns to 100,50 of 22×22. That gives a patch pitch of 88
// bytes, and clipTopLeft lies 1×88+1×4 = 92 bytes into the patch. An empty aligned rectangle means
// the pointer lies outside the picture.
bool LinuxCapturePipeline::composeCursor(const CursorImage& image, const PointerClip& clip) {
    // The screen's copy stays clean: the pointer is drawn over a copy of the
    // pixels under it, and the next frame converts them clean again.
    pointerRect_ = alignToChroma({clip.x, clip.y, clip.width, clip.height}, width(), height());
    if (pointerRect_.empty()) {
        return false;
    }
    // Each pixel takes 4 bytes (BGRX).
    const int patchPitch = pointerRect_.width * 4;
    pointerPatch_.resize(static_cast<size_t>(patchPitch) * pointerRect_.height);
    const uint8_t* source = screen_.pixels() + static_cast<size_t>(pointerRect_.y) * screen_.pitch() +
                            pointerRect_.x * size_t{4};
    for (int row = 0; row < pointerRect_.height; ++row) {
        std::memcpy(pointerPatch_.data() + static_cast<size_t>(row) * patchPitch,
                    source + static_cast<size_t>(row) * screen_.pitch(), patchPitch);
    }
    uint8_t* clipTopLeft = pointerPatch_.data() +
                           static_cast<size_t>(clip.y - pointerRect_.y) * patchPitch +
                           (clip.x - pointerRect_.x) * size_t{4};
    blendPointer(clipTopLeft, patchPitch, image, clip);
    return true;
}

bool LinuxCapturePipeline::_convert(const uint8_t* topLeft, int pitch, const PixelRect& rect,
                                    const PlanarPicture& picture) {
    // Marked even when the conversion fails: the picture may be half written.
    changed_.mark(rect);
    return convertRect(topLeft, pitch, rect, picture);
}

bool LinuxCapturePipeline::convertFrame() {
    // Taking the rectangle and resetting it means a frame without composeCursor shows no pointer.
    const PixelRect pointer = std::exchange(pointerRect_, PixelRect{});
    const PlanarPicture picture = encoder_ ? encoder_->picture() : PlanarPicture{};
    // An unwritable picture cannot be trusted afterwards, so the next conversion covers
    // everything.
    if (!picture.valid()) {
        fullConvertPending_ = true;
        return false;
    }
    std::vector<PixelRect> clean;
    if (fullConvertPending_) {
        clean.push_back({0, 0, width(), height()});
    } else {
        clean = screen_.changedRects();
        // The old pointer place is converted from clean screen pixels to erase the pointer. When
        // it is empty, alignToChroma skips it.
        clean.push_back(drawnPointer_);
    }
    bool converted = true;
    for (const PixelRect& r : clean) {
        const PixelRect aligned = alignToChroma(r, width(), height());
        if (!aligned.empty()) {
            // Since converted stands last in the &&, every rectangle is still converted after one
            // fails.
            converted = _convert(screen_.pixels() +
                                     static_cast<size_t>(aligned.y) * screen_.pitch() +
                                     aligned.x * size_t{4},
                                 screen_.pitch(), aligned, picture) &&
                        converted;
        }
    }
    // The pointer patch is converted last, so it overwrites the clean pixels just written under
    // it.
    if (!pointer.empty()) {
        converted = _convert(pointerPatch_.data(), pointer.width * 4, pointer, picture) && converted;
    }
    drawnPointer_ = pointer;
    // Any failure leaves the picture partly stale, so the next frame converts it whole.
    fullConvertPending_ = !converted;
    return converted;
}

// changed_ is kept on failure, so the next encode still receives these hints.
bool LinuxCapturePipeline::encodeFrame(int64_t timeMs, double, const EncoderOutputSink& sink) {
    // Changes of pictures that were not encoded stay marked for the next one.
    if (!encoder_ || !encoder_->encode(timeMs, changed_, sink)) {
        return false;
    }
    changed_.clear();
    return true;
}

}  // namespace corvane::linux_capture

namespace corvane {

// Uses the default software choice, SoftwareEncoder::X264.
std::unique_ptr<CapturePipeline> makePlatformCapturePipeline(int monitorIndex, DesktopHook hook) {
    return std::make_unique<linux_capture::LinuxCapturePipeline>(monitorIndex, std::move(hook));
}

}  // namespace corvane
