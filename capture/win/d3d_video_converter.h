// BGRA → NV12 on the GPU with the Direct3D 11 video processor into a ring of
// six textures, and the pointer drawn into a copy of the desktop picture
// (only the pointer's rectangle passes through the CPU). Capture thread only
// after create.
#pragma once

#include <d3d11.h>
#include <wrl/client.h>

#include <array>
#include <string>

#include "capture/pointer_shape.h"
#include "platform/d3d/d3d_video_processor_win.h"

namespace corvane::win_capture {

using Microsoft::WRL::ComPtr;

class D3dVideoConverter {
public:
    static constexpr int kRingSize = 6;

    // Returns "" or the error text.
    std::string create(ID3D11Device* device, ID3D11DeviceContext* context, int width, int height);
    // Copies frame and blends the pointer into the copy; returns the picture
    // to convert (the plain frame when composition is impossible).
    ID3D11Texture2D* compose(ID3D11Texture2D* frame, const CursorImage& image,
                             const PointerClip& clip);
    // Converts source into the next ring texture.
    bool convert(ID3D11Texture2D* source);
    // The ring texture written last.
    ID3D11Texture2D* current() const { return ring_[ringIndex_].Get(); }

private:
    ComPtr<ID3D11Device> device_;
    ComPtr<ID3D11DeviceContext> context_;
    D3dVideoProcessor processor_;
    std::array<ComPtr<ID3D11Texture2D>, kRingSize> ring_;
    int ringIndex_ = 0;
    ComPtr<ID3D11Texture2D> composition_;
    ComPtr<ID3D11Texture2D> staging_;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace corvane::win_capture
