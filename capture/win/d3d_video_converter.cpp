#include "capture/win/d3d_video_converter.h"

namespace corvane::win_capture {

std::string D3dVideoConverter::create(ID3D11Device* device, ID3D11DeviceContext* context, int width,
                                      int height) {
    device_ = device;
    context_ = context;
    width_ = width;
    height_ = height;
    if (FAILED(device_.As(&videoDevice_)) || FAILED(context_.As(&videoContext_))) {
        return "ID3D11VideoDevice";
    }
    D3D11_VIDEO_PROCESSOR_CONTENT_DESC content{};
    content.InputFrameFormat = D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE;
    content.InputWidth = static_cast<UINT>(width);
    content.InputHeight = static_cast<UINT>(height);
    content.OutputWidth = static_cast<UINT>(width);
    content.OutputHeight = static_cast<UINT>(height);
    content.Usage = D3D11_VIDEO_USAGE_PLAYBACK_NORMAL;
    if (FAILED(videoDevice_->CreateVideoProcessorEnumerator(&content, &enumerator_)) ||
        FAILED(videoDevice_->CreateVideoProcessor(enumerator_.Get(), 0, &processor_))) {
        return "CreateVideoProcessor";
    }
    D3D11_TEXTURE2D_DESC nv12{};
    nv12.Width = static_cast<UINT>(width);
    nv12.Height = static_cast<UINT>(height);
    nv12.MipLevels = 1;
    nv12.ArraySize = 1;
    nv12.Format = DXGI_FORMAT_NV12;
    nv12.SampleDesc.Count = 1;
    nv12.Usage = D3D11_USAGE_DEFAULT;
    nv12.BindFlags = D3D11_BIND_RENDER_TARGET;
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
    context_->CopyResource(composition_.Get(), frame);
    const D3D11_BOX box{static_cast<UINT>(clip.x),
                        static_cast<UINT>(clip.y),
                        0,
                        static_cast<UINT>(clip.x + clip.width),
                        static_cast<UINT>(clip.y + clip.height),
                        1};
    context_->CopySubresourceRegion(staging_.Get(), 0, 0, 0, 0, composition_.Get(), 0, &box);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(context_->Map(staging_.Get(), 0, D3D11_MAP_READ_WRITE, 0, &mapped))) {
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
    ringIndex_ = (ringIndex_ + 1) % kRingSize;
    D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC inputDesc{};
    inputDesc.ViewDimension = D3D11_VPIV_DIMENSION_TEXTURE2D;
    ComPtr<ID3D11VideoProcessorInputView> input;
    if (FAILED(videoDevice_->CreateVideoProcessorInputView(source, enumerator_.Get(), &inputDesc,
                                                           &input))) {
        return false;
    }
    D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC outputDesc{};
    outputDesc.ViewDimension = D3D11_VPOV_DIMENSION_TEXTURE2D;
    ComPtr<ID3D11VideoProcessorOutputView> output;
    if (FAILED(videoDevice_->CreateVideoProcessorOutputView(
            ring_[ringIndex_].Get(), enumerator_.Get(), &outputDesc, &output))) {
        return false;
    }
    D3D11_VIDEO_PROCESSOR_STREAM stream{};
    stream.Enable = TRUE;
    stream.pInputSurface = input.Get();
    return SUCCEEDED(
        videoContext_->VideoProcessorBlt(processor_.Get(), output.Get(), 0, 1, &stream));
}

}  // namespace corvane::win_capture
