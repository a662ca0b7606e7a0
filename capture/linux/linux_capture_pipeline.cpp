#include "capture/linux/linux_capture_pipeline.h"

extern "C" {
#include <libavutil/frame.h>
}
#include <libyuv/convert_from_argb.h>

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
    // The picture is in our shared memory until the next acquire: draw in place.
    uint8_t* topLeft =
        screen_.pixels() + static_cast<size_t>(clip.y) * screen_.pitch() + clip.x * 4;
    blendPointer(topLeft, screen_.pitch(), image, clip);
    return true;
}

bool LinuxCapturePipeline::convertFrame() {
    AVFrame* frame = encoder_.input();
    if (!frame || av_frame_make_writable(frame) < 0) {
        return false;
    }
    const uint8_t* bgra = screen_.pixels();
    const int pitch = screen_.pitch();
    // libyuv's "ARGB" is B, G, R, A in memory: the X server's 32-bit layout.
    if (encoder_.inputLayout() == InputLayout::NV12) {
        return libyuv::ARGBToNV12(bgra, pitch, frame->data[0], frame->linesize[0], frame->data[1],
                                  frame->linesize[1], screen_.width(), screen_.height()) == 0;
    }
    return libyuv::ARGBToI420(bgra, pitch, frame->data[0], frame->linesize[0], frame->data[1],
                              frame->linesize[1], frame->data[2], frame->linesize[2],
                              screen_.width(), screen_.height()) == 0;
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
