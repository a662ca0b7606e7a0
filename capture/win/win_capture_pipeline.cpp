/*
 * Implements the Windows capture pipeline by passing each step to the screen duplication, the
 * video converter or the encoder, which all use the screen's device. A frame goes acquireFrame,
 * optionally composeCursor, convertFrame, encodeFrame, releaseFrame: picture_ holds the duplicated
 * texture or its composed copy between these calls, and encodeFrame reads the converter's output,
 * not picture_. createConverter and createEncoder take the screen's device and size, so they
 * follow openScreen. The file also provides the pipeline factory and the monitor list of the first
 * DXGI adapter.
 */
#include "capture/win/win_capture_pipeline.h"

#include <objbase.h>
#include <timeapi.h>
#include <windows.h>

#include "capture/monitor_label.h"

namespace corvane::win_capture {

WinCapturePipeline::WinCapturePipeline(int monitorIndex, DesktopHook hook)
    : monitorIndex_(monitorIndex), hook_(std::move(hook)) {}

std::string WinCapturePipeline::createConverter() {
    return converter_.create(screen_.device(), screen_.context(), screen_.width(),
                             screen_.height());
}

std::string WinCapturePipeline::createEncoder(int fps, int bitrate, std::string& encoderName) {
    return encoder_.create(screen_.device(), screen_.width(), screen_.height(), fps, bitrate,
                           encoderName);
}

void WinCapturePipeline::beginCaptureThread() {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
    // Success includes S_FALSE (already initialised in this mode), which also needs a matching
    // CoUninitialize; a failure such as a different threading mode must not be balanced, so the
    // result is stored for endCaptureThread.
    comInitialised_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    // Sleep-based pacing needs millisecond timer resolution.
    timeBeginPeriod(1);
}

void WinCapturePipeline::endCaptureThread() {
    // Must pass the same value as the timeBeginPeriod call in beginCaptureThread.
    timeEndPeriod(1);
    if (comInitialised_) {
        CoUninitialize();
    }
}

// The pointer flag is not used here. Any status but Frame clears picture_, so convertFrame returns
// false instead of converting a stale texture.
AcquireStatus WinCapturePipeline::acquireFrame(int timeoutMs, bool, AcquiredFrame& info) {
    const AcquireStatus status = screen_.acquire(timeoutMs, info);
    picture_ = status == AcquireStatus::Frame ? screen_.frame() : nullptr;
    return status;
}

bool WinCapturePipeline::readPointerShape(uint32_t size, RawPointerShape& shape) {
    return screen_.readPointerShape(size, shape);
}

bool WinCapturePipeline::composeCursor(const CursorImage& image, const PointerClip& clip) {
    // The converter returns the duplicated frame itself when it draws nothing, else a composed
    // copy; true means a copy now stands in picture_.
    picture_ = converter_.compose(screen_.frame(), image, clip);
    return picture_ != screen_.frame();
}

bool WinCapturePipeline::convertFrame() {
    return picture_ && converter_.convert(picture_);
}

void WinCapturePipeline::releaseFrame() {
    // Cleared before the duplication frame is released so no pointer to the released texture
    // remains.
    picture_ = nullptr;
    screen_.releaseFrame();
}

bool WinCapturePipeline::encodeFrame(int64_t timeMs, double intervalMs,
                                     const EncoderOutputSink& sink) {
    // Encodes the converter's current NV12 output, so convertFrame must have succeeded for this
    // frame.
    return encoder_.encode(converter_.current(), timeMs, intervalMs, sink);
}

std::vector<uint8_t> WinCapturePipeline::readSequenceHeader() {
    // An output type without a header keeps the one read before.
    std::vector<uint8_t> header = encoder_.readSequenceHeader();
    if (!header.empty()) {
        sequenceHeader_ = std::move(header);
    }
    return sequenceHeader_;
}

}  // namespace corvane::win_capture

namespace corvane {

std::unique_ptr<CapturePipeline> makePlatformCapturePipeline(int monitorIndex, DesktopHook hook) {
    return std::make_unique<win_capture::WinCapturePipeline>(monitorIndex, std::move(hook));
}

std::vector<std::string> enumeratePlatformMonitors() {
    std::vector<std::string> labels;
    Microsoft::WRL::ComPtr<IDXGIFactory1> factory;
    Microsoft::WRL::ComPtr<IDXGIAdapter1> adapter;
    // Only adapter 0 is listed; if the factory or that adapter is unavailable, the list is empty.
    if (FAILED(CreateDXGIFactory1(IID_PPV_ARGS(&factory))) ||
        FAILED(factory->EnumAdapters1(0, &adapter))) {
        return labels;
    }
    // EnumOutputs fails past the last output, which ends the loop; an output whose GetDesc fails
    // is skipped but keeps its index, so labels 0 and 2 can appear without 1.
    for (UINT i = 0;; ++i) {
        Microsoft::WRL::ComPtr<IDXGIOutput> output;
        if (FAILED(adapter->EnumOutputs(i, &output))) {
            break;
        }
        DXGI_OUTPUT_DESC desc{};
        if (SUCCEEDED(output->GetDesc(&desc))) {
            const RECT& r = desc.DesktopCoordinates;
            // Size from the desktop rectangle, e.g. left -1920, right 0 gives width 1920.
            labels.push_back(monitorLabel(static_cast<int>(i), r.left, r.top, r.right - r.left,
                                          r.bottom - r.top));
        }
    }
    return labels;
}

}  // namespace corvane
