/*
 * Wraps the D3D11 video processor: create() queries the video interfaces from the device and
 * context, then builds an enumerator and processor for progressive input whose output size equals
 * its input size, and blit() runs one stream through it per picture. Every failure in create()
 * leaves no processor (ready() false), so blit() returns false until a later create() succeeds.
 * The input and output views are made on each blit and released when it returns.
 */
#include "platform/d3d/d3d_video_processor_win.h"

namespace corvane {

using Microsoft::WRL::ComPtr;

std::string D3dVideoProcessor::create(ID3D11Device* device, ID3D11DeviceContext* context, int width,
                                      int height) {
    // Drops any earlier processor first, so a failed create never leaves one made for an old size
    // in place.
    reset();
    if (FAILED(device->QueryInterface(IID_PPV_ARGS(&videoDevice_))) ||
        FAILED(context->QueryInterface(IID_PPV_ARGS(&videoContext_)))) {
        return "ID3D11VideoDevice";
    }
    D3D11_VIDEO_PROCESSOR_CONTENT_DESC content{};
    content.InputFrameFormat = D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE;
    content.InputWidth = content.OutputWidth = static_cast<UINT>(width);
    content.InputHeight = content.OutputHeight = static_cast<UINT>(height);
    content.Usage = D3D11_VIDEO_USAGE_PLAYBACK_NORMAL;
    if (FAILED(videoDevice_->CreateVideoProcessorEnumerator(&content, &enumerator_)) ||
        FAILED(videoDevice_->CreateVideoProcessor(enumerator_.Get(), 0, &processor_))) {
        reset();
        return "CreateVideoProcessor";
    }
    return {};
}

void D3dVideoProcessor::reset() {
    processor_.Reset();
    enumerator_.Reset();
    videoContext_.Reset();
    videoDevice_.Reset();
}

bool D3dVideoProcessor::blit(ID3D11Texture2D* source, UINT arraySlice, ID3D11Texture2D* target) {
    if (!processor_) {
        return false;
    }
    D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC inputDesc{};
    inputDesc.ViewDimension = D3D11_VPIV_DIMENSION_TEXTURE2D;
    inputDesc.Texture2D.ArraySlice = arraySlice;
    ComPtr<ID3D11VideoProcessorInputView> input;
    if (FAILED(videoDevice_->CreateVideoProcessorInputView(source, enumerator_.Get(), &inputDesc,
                                                           &input))) {
        return false;
    }
    D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC outputDesc{};
    outputDesc.ViewDimension = D3D11_VPOV_DIMENSION_TEXTURE2D;
    ComPtr<ID3D11VideoProcessorOutputView> output;
    if (FAILED(videoDevice_->CreateVideoProcessorOutputView(target, enumerator_.Get(), &outputDesc,
                                                            &output))) {
        return false;
    }
    D3D11_VIDEO_PROCESSOR_STREAM stream{};
    stream.Enable = TRUE;
    stream.pInputSurface = input.Get();
    // Output frame 0 with a single stream; the stream's other settings are left at their zeroed
    // defaults.
    return SUCCEEDED(videoContext_->VideoProcessorBlt(processor_.Get(), output.Get(), 0, 1, &stream));
}

}  // namespace corvane
