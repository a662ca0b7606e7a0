/*
 * Holds the GPU side of the Windows capture. compose copies the desktop frame and blends the
 * pointer into the copy through a small CPU-mapped staging texture. convert then writes that
 * picture into the next ring slot through the video processor, and current names the slot just
 * written.
 */
#include "capture/win/d3d_video_converter.h"

#include "platform/d3d/d3d_device_win.h"

namespace corvane::win_capture {

// A failed NV12 texture fails create; failed BGRA textures only leave composition_ or staging_
// null.
std::string D3dVideoConverter::create(ID3D11Device* device, ID3D11DeviceContext* context, int width,
                                      int height) {
    device_ = device;
    context_ = context;
    width_ = width;
    height_ = height;
    if (std::string error = processor_.create(device, context, width, height); !error.empty()) {
        return error;
    }
    const D3D11_TEXTURE2D_DESC nv12 = textureDescription(width, height, DXGI_FORMAT_NV12, D3D11_BIND_RENDER_TARGET);
    for (auto& texture : ring_) {
        if (FAILED(device_->CreateTexture2D(&nv12, nullptr, &texture))) {
            return "CreateTexture2D NV12";
        }
    }
    // Without these two the pointer is simply not drawn.
    D3D11_TEXTURE2D_DESC bgra = nv12;
    bgra.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    bgra.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    device_->CreateTexture2D(&bgra, nullptr, &composition_);
    D3D11_TEXTURE2D_DESC staging = bgra;
    // kMaxPointerSize square is enough, since convertPointerShape clears larger shapes.
    staging.Width = staging.Height = kMaxPointerSize;
    staging.Usage = D3D11_USAGE_STAGING;
    staging.BindFlags = 0;
    staging.CPUAccessFlags = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
    device_->CreateTexture2D(&staging, nullptr, &staging_);
    return {};
}

ID3D11Texture2D* D3dVideoConverter::compose(ID3D11Texture2D* frame, const CursorImage& image,
                                            const PointerClip& clip) {
    if (!composition_ || !staging_) {
        return frame;
    }
    // The whole frame is copied so the pointer goes into the copy, not into the duplicated desktop
    // texture.
    context_->CopyResource(composition_.Get(), frame);
    const D3D11_BOX box{static_cast<UINT>(clip.x),
                        static_cast<UINT>(clip.y),
                        0,
                        static_cast<UINT>(clip.x + clip.width),
                        static_cast<UINT>(clip.y + clip.height),
                        1};
    // The clip region goes to staging at (0, 0), is blended on the CPU, then returns to the same
    // place in composition_.
    context_->CopySubresourceRegion(staging_.Get(), 0, 0, 0, 0, composition_.Get(), 0, &box);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(context_->Map(staging_.Get(), 0, D3D11_MAP_READ_WRITE, 0, &mapped))) {
        // If mapping fails, the copy without the pointer is still converted.
        return composition_.Get();
    }
    blendPointer(static_cast<uint8_t*>(mapped.pData), static_cast<int>(mapped.RowPitch), image,
                 clip);
    context_->Unmap(staging_.Get(), 0);
    const D3D11_BOX back{0, 0, 0, static_cast<UINT>(clip.width), static_cast<UINT>(clip.height), 1};
    context_->CopySubresourceRegion(composition_.Get(), 0, static_cast<UINT>(clip.x),
                                    static_cast<UINT>(clip.y), 0, staging_.Get(), 0, &back);
    return composition_.Get();
}

bool D3dVideoConverter::convert(ID3D11Texture2D* source) {
    // The index moves before the blit, so current() names this slot even if the blit fails; each
    // slot is reused every sixth call.
    ringIndex_ = (ringIndex_ + 1) % kRingSize;
    return processor_.blit(source, 0, ring_[ringIndex_].Get());
}

}  // namespace corvane::win_capture
