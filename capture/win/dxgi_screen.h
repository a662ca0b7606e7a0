// The desktop of one output through DXGI desktop duplication, on a Direct3D 11
// device with BGRA and video support. Used by one thread at a time (the
// starting thread, then the capture thread).
#pragma once

#include <d3d11.h>
#include <dxgi1_2.h>
#include <wrl/client.h>

#include <string>

#include "capture/capture_pipeline.h"

namespace corvane::win_capture {

using Microsoft::WRL::ComPtr;

class DxgiScreen {
public:
    // Device and output; calls the hook, then duplicates with up to 5
    // attempts. Returns "" or the error text.
    std::string open(int monitorIndex, const DesktopHook& hook);
    // Calls the hook and makes one attempt to duplicate again.
    bool reopen(int monitorIndex, const DesktopHook& hook);
    bool isOpen() const { return duplication_ != nullptr; }

    AcquireStatus acquire(int timeoutMs, AcquiredFrame& info);
    bool readPointerShape(uint32_t size, RawPointerShape& shape);
    void releaseFrame();

    ID3D11Device* device() const { return device_.Get(); }
    ID3D11DeviceContext* context() const { return context_.Get(); }
    // The acquired desktop picture (BGRA), until releaseFrame.
    ID3D11Texture2D* frame() const { return frame_.Get(); }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    std::string _findOutput(int monitorIndex, ComPtr<IDXGIOutput1>& output);
    HRESULT _duplicate(IDXGIOutput1* output);

    ComPtr<ID3D11Device> device_;
    ComPtr<ID3D11DeviceContext> context_;
    ComPtr<IDXGIOutputDuplication> duplication_;
    ComPtr<ID3D11Texture2D> frame_;
    bool frameHeld_ = false;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace corvane::win_capture
