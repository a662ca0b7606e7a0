/*
 * Opens desktop duplication of one output on a new Direct3D 11 device and hands out its frames one
 * at a time. open finds the output, runs the caller's hook and retries duplication. acquire fills
 * in the pointer data and holds the frame until releaseFrame, which has to come before the next
 * acquire; readPointerShape reads a shape of the size acquire reported. After a lost duplication
 * isOpen turns false and reopen makes a single new attempt.
 */
#include "capture/win/dxgi_screen.h"

#include <windows.h>

#include "capture/capture_settings.h"
#include "platform/d3d/d3d_device_win.h"

namespace corvane::win_capture {
namespace {

// Five attempts 200 ms apart: open can wait about one second before it fails.
constexpr int kDuplicateAttempts = 5;
constexpr DWORD kDuplicateRetryMs = 200;

}  // namespace

std::string DxgiScreen::open(int monitorIndex, const DesktopHook& hook) {
    if (!createVideoDevice(device_, context_)) {
        return "D3D11CreateDevice";
    }
    ComPtr<IDXGIOutput1> output;
    const std::string error = _findOutput(monitorIndex, output);
    if (!error.empty()) {
        return error;
    }
    // The hook runs once per open, after the output is found and before any duplication attempt.
    if (hook) {
        hook();
    }
    HRESULT hr = E_FAIL;
    for (int attempt = 0; attempt < kDuplicateAttempts; ++attempt) {
        hr = _duplicate(output.Get());
        if (SUCCEEDED(hr)) {
            return {};
        }
        Sleep(kDuplicateRetryMs);
    }
    // Another program holds the output's duplication.
    if (hr == DXGI_ERROR_NOT_CURRENTLY_AVAILABLE) {
        return "DuplicateOutput: захват экрана занят";
    }
    return "DuplicateOutput";
}

std::string DxgiScreen::_findOutput(int monitorIndex, ComPtr<IDXGIOutput1>& output) {
    ComPtr<IDXGIDevice> dxgiDevice;
    if (FAILED(device_.As(&dxgiDevice))) {
        return "IDXGIDevice";
    }
    ComPtr<IDXGIAdapter> adapter;
    if (FAILED(dxgiDevice->GetAdapter(&adapter))) {
        return "GetAdapter";
    }
    ComPtr<IDXGIOutput> plain;
    // An index with no output falls back to output 0, the adapter's first screen.
    if (FAILED(adapter->EnumOutputs(static_cast<UINT>(monitorIndex), &plain)) &&
        FAILED(adapter->EnumOutputs(0, &plain))) {
        return "EnumOutputs";
    }
    if (FAILED(plain.As(&output))) {
        return "IDXGIOutput1";
    }
    return {};
}

HRESULT DxgiScreen::_duplicate(IDXGIOutput1* output) {
    ComPtr<IDXGIOutputDuplication> duplication;
    const HRESULT hr = output->DuplicateOutput(device_.Get(), &duplication);
    if (FAILED(hr)) {
        return hr;
    }
    DXGI_OUTDUPL_DESC desc{};
    // The size comes from the duplication's mode, so width and height follow the output's
    // resolution after every reopen.
    duplication->GetDesc(&desc);
    width_ = static_cast<int>(desc.ModeDesc.Width);
    height_ = static_cast<int>(desc.ModeDesc.Height);
    // duplication_ is replaced only on success; a failed attempt leaves it as it was.
    duplication_ = std::move(duplication);
    return S_OK;
}

bool DxgiScreen::reopen(int monitorIndex, const DesktopHook& hook) {
    if (hook) {
        hook();
    }
    ComPtr<IDXGIOutput1> output;
    if (!_findOutput(monitorIndex, output).empty()) {
        return false;
    }
    return SUCCEEDED(_duplicate(output.Get()));
}

AcquireStatus DxgiScreen::acquire(int timeoutMs, AcquiredFrame& info) {
    DXGI_OUTDUPL_FRAME_INFO frameInfo{};
    ComPtr<IDXGIResource> resource;
    const HRESULT hr =
        duplication_->AcquireNextFrame(static_cast<UINT>(timeoutMs), &frameInfo, &resource);
    if (hr == DXGI_ERROR_WAIT_TIMEOUT) {
        return AcquireStatus::Timeout;
    }
    if (FAILED(hr)) {
        if (hr == DXGI_ERROR_ACCESS_LOST) {
            // A desktop switch (lock screen, elevation prompt): re-opened next pass.
            duplication_.Reset();
            return AcquireStatus::Lost;
        }
        return AcquireStatus::Failed;
    }
    // Set before the cast so that a failed cast still hands the frame back to DXGI in
    // releaseFrame.
    frameHeld_ = true;
    if (FAILED(resource.As(&frame_))) {
        releaseFrame();
        return AcquireStatus::Failed;
    }
    // pointerUpdated is false when the frame brings no mouse update; position and visibility are
    // copied either way.
    info.pointerUpdated = frameInfo.LastMouseUpdateTime.QuadPart != 0;
    info.pointerX = frameInfo.PointerPosition.Position.x;
    info.pointerY = frameInfo.PointerPosition.Position.y;
    info.pointerVisible = frameInfo.PointerPosition.Visible != FALSE;
    // Non-zero when a new shape waits; the caller passes it to readPointerShape as the buffer
    // size.
    info.newShapeSize = frameInfo.PointerShapeBufferSize;
    return AcquireStatus::Frame;
}

bool DxgiScreen::readPointerShape(uint32_t size, RawPointerShape& shape) {
    // On failure the other fields of shape keep their previous values and only bytes has been
    // resized.
    shape.bytes.resize(size);
    UINT required = 0;
    DXGI_OUTDUPL_POINTER_SHAPE_INFO info{};
    if (FAILED(duplication_->GetFramePointerShape(size, shape.bytes.data(), &required, &info))) {
        return false;
    }
    shape.type = static_cast<PointerShapeType>(info.Type);
    shape.width = static_cast<int>(info.Width);
    shape.height = static_cast<int>(info.Height);
    shape.pitch = static_cast<int>(info.Pitch);
    shape.hotX = info.HotSpot.x;
    shape.hotY = info.HotSpot.y;
    return true;
}

void DxgiScreen::releaseFrame() {
    frame_.Reset();
    // ReleaseFrame only for a frame actually acquired on a live duplication; after Lost the
    // duplication is gone and only the flags are cleared.
    if (frameHeld_ && duplication_) {
        duplication_->ReleaseFrame();
    }
    frameHeld_ = false;
}

}  // namespace corvane::win_capture
