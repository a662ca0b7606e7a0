#include "capture/linux/linux_capture_pipeline.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <cstring>
#include <utility>

namespace corvane::linux_capture {

LinuxCapturePipeline::LinuxCapturePipeline(int monitorIndex, DesktopHook hook)
    : monitorIndex_(monitorIndex), hook_(std::move(hook)) {}

LinuxCapturePipeline::~LinuxCapturePipeline() = default;

std::string LinuxCapturePipeline::openScreen() {
    if (hook_) {
        hook_();
    }
    return screen_.open(monitorIndex_);
}

std::string LinuxCapturePipeline::createEncoder(int fps, int bitrate, std::string& encoderName) {
    return encoder_.open(screen_.width(), screen_.height(), fps, bitrate, encoderName);
}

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

bool LinuxCapturePipeline::composeCursor(const CursorImage& image, const PointerClip& clip) {
    // The screen's copy stays clean: the pointer is drawn over a copy of the
    // pixels under it, and the next frame converts them clean again.
    pointerRect_ = alignToChroma({clip.x, clip.y, clip.width, clip.height}, width(), height());
    if (pointerRect_.empty()) {
        return false;
    }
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

bool LinuxCapturePipeline::convertFrame() {
    const PixelRect pointer = std::exchange(pointerRect_, PixelRect{});
    AVFrame* frame = encoder_.input();
    if (!frame || av_frame_make_writable(frame) < 0) {
        fullConvertPending_ = true;
        return false;
    }
    std::vector<PixelRect> clean;
    if (fullConvertPending_) {
        clean.push_back({0, 0, width(), height()});
    } else {
        clean = screen_.changedRects();
        clean.push_back(drawnPointer_);
    }
    bool converted = true;
    for (const PixelRect& r : clean) {
        const PixelRect aligned = alignToChroma(r, width(), height());
        if (!aligned.empty()) {
            converted = convertRect(screen_.pixels() +
                                        static_cast<size_t>(aligned.y) * screen_.pitch() +
                                        aligned.x * size_t{4},
                                    screen_.pitch(), aligned, frame) &&
                        converted;
        }
    }
    if (!pointer.empty()) {
        converted = convertRect(pointerPatch_.data(), pointer.width * 4, pointer, frame) && converted;
    }
    drawnPointer_ = pointer;
    fullConvertPending_ = !converted;
    return converted;
}

bool LinuxCapturePipeline::encodeFrame(int64_t timeMs, double, const EncoderOutputSink& sink) {
    return encoder_.encode(timeMs, sink);
}

}  // namespace corvane::linux_capture

namespace corvane {

std::unique_ptr<CapturePipeline> makePlatformCapturePipeline(int monitorIndex, DesktopHook hook) {
    return std::make_unique<linux_capture::LinuxCapturePipeline>(monitorIndex, std::move(hook));
}

}  // namespace corvane
