/*
 * Decodes H.264 with a synchronous Media Foundation transform on a Direct3D 11 device, and copies
 * each picture into a shared BGRA texture whose handle surface() gives the UI. create sets up the
 * device, the DXGI device manager and the decoder with an H.264 input type. The NV12 output type
 * is negotiated then, and again when the decoder reports a stream change or a missing type. feed
 * wraps each access unit in a timed sample, and drainOutput pulls outputs until more input is
 * needed. Each picture, taken from a decoder texture or uploaded from memory into an NV12 texture,
 * is blitted by the video processor into the shared texture, which is rebuilt when the size
 * changes.
 */
#include "plugin/decoder/mf_decoder_backend.h"

#include <codecapi.h>
#include <mferror.h>
#include <mfidl.h>

#include <algorithm>
#include <cstring>

#include "platform/d3d/d3d_device_win.h"
#include "platform/media_foundation/mf_activate_list_win.h"
#include "platform/media_foundation/mf_device_manager_win.h"
#include "platform/media_foundation/mf_output_win.h"

namespace corvane {
namespace {

// Sample times are synthetic and advance by this amount per fed unit, whatever the stream's real
// rate.
constexpr LONGLONG kFrameDuration = 333333;  // 1/30 s in 100-ns units
// The smallest output buffer asked for; drainOutput raises it for large pictures.
constexpr DWORD kMinOutputBuffer = 2097152;
// Limits renegotiations within one drain, so a decoder that keeps reporting changes cannot keep
// the loop running.
constexpr int kMaxRenegotiations = 3;

}  // namespace

// The decoder is told the stream has ended before anything is released. The objects using the
// device go first and the device itself last.
MfDecoderBackend::~MfDecoderBackend() {
    if (decoder_) {
        decoder_->ProcessMessage(MFT_MESSAGE_NOTIFY_END_OF_STREAM, 0);
        decoder_->ProcessMessage(MFT_MESSAGE_NOTIFY_END_STREAMING, 0);
    }
    nv12_.Reset();
    processor_.reset();
    shared_.Reset();
    decoder_.Reset();
    deviceManager_.Reset();
    context_.Reset();
    device_.Reset();
}

std::string MfDecoderBackend::create(int width, int height) {
    requestedWidth_ = width;
    requestedHeight_ = height;
    // The decoder, the video processor and the UI's drawing share the texture.
    if (!createVideoDevice(device_, context_)) {
        return "D3D11CreateDevice";
    }
    deviceManager_ = makeDeviceManager(device_.Get());
    if (!deviceManager_) {
        return "MFCreateDXGIDeviceManager";
    }
    const MFT_REGISTER_TYPE_INFO input{MFMediaType_Video, MFVideoFormat_H264};
    // Only synchronous decoders are enumerated, sorted; the first one is activated.
    const MfActivateList decoders(MFT_CATEGORY_VIDEO_DECODER, MFT_ENUM_FLAG_SYNCMFT | MFT_ENUM_FLAG_SORTANDFILTER,
                                  &input, nullptr);
    if (decoders.empty()) {
        return "H.264-декодер не найден";
    }
    if (FAILED(decoders.first()->ActivateObject(IID_PPV_ARGS(&decoder_)))) {
        return "ActivateObject (декодер)";
    }
    ComPtr<IMFAttributes> attributes;
    // Low latency is only requested. If the attribute store cannot be obtained, creation continues
    // without it.
    if (SUCCEEDED(decoder_->GetAttributes(&attributes))) {
        attributes->SetUINT32(MF_LOW_LATENCY, TRUE);
    }
    ComPtr<IMFMediaType> type;
    if (FAILED(MFCreateMediaType(&type))) {
        return "SetInputType (декодер)";
    }
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_H264);
    type->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive);
    // With 0 × 0 the input type carries no size, and the size comes later from the decoder's
    // output types.
    if (width > 0 && height > 0) {
        MFSetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, static_cast<UINT32>(width),
                           static_cast<UINT32>(height));
        MFSetAttributeRatio(type.Get(), MF_MT_FRAME_RATE, 30, 1);
        MFSetAttributeRatio(type.Get(), MF_MT_PIXEL_ASPECT_RATIO, 1, 1);
    }
    if (FAILED(decoder_->SetInputType(0, type.Get(), 0))) {
        return "SetInputType (декодер)";
    }
    // The result is ignored: a failure leaves outputTypeSet_ false, and drainOutput negotiates on
    // MF_E_TRANSFORM_TYPE_NOT_SET or a stream change.
    _negotiateOutput(false);
    decoder_->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0);
    decoder_->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0);
    return {};
}

// force, set on a stream change, renegotiates even when a type is already set. The first NV12 type
// offered is taken, and running out of offered types fails. If that type has no size, the size
// given to create is filled in. width_ and height_ change only after the output objects for the
// final size exist. Streaming is then started again.
bool MfDecoderBackend::_negotiateOutput(bool force) {
    if (outputTypeSet_ && !force) {
        return true;
    }
    ComPtr<IMFMediaType> type;
    for (DWORD i = 0;; ++i) {
        type.Reset();
        if (FAILED(decoder_->GetOutputAvailableType(0, i, &type))) {
            return false;
        }
        GUID subtype{};
        if (SUCCEEDED(type->GetGUID(MF_MT_SUBTYPE, &subtype)) && subtype == MFVideoFormat_NV12) {
            break;
        }
    }
    UINT32 width = 0;
    UINT32 height = 0;
    if ((FAILED(MFGetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, &width, &height)) || width == 0 ||
         height == 0) &&
        requestedWidth_ > 0 && requestedHeight_ > 0) {
        width = static_cast<UINT32>(requestedWidth_);
        height = static_cast<UINT32>(requestedHeight_);
        MFSetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, width, height);
    }
    if (FAILED(decoder_->SetOutputType(0, type.Get(), 0))) {
        return false;
    }
    if (SUCCEEDED(MFGetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, &width, &height)) && width &&
        height) {
        if (!_ensureOutputObjects(static_cast<int>(width), static_cast<int>(height))) {
            return false;
        }
        width_ = static_cast<int>(width);
        height_ = static_cast<int>(height);
    }
    outputTypeSet_ = true;
    decoder_->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0);
    decoder_->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0);
    return true;
}

bool MfDecoderBackend::_ensureOutputObjects(int width, int height) {
    // Same size with a shared texture already present: nothing is rebuilt and only readiness is
    // reported.
    if (shared_ && outputWidth_ == width && outputHeight_ == height) {
        return processor_.ready() && nv12_;
    }
    outputWidth_ = width;
    outputHeight_ = height;
    // The old handle is cleared first, so a failed rebuild leaves no handle to a released texture.
    sharedHandle_ = nullptr;
    shared_.Reset();
    processor_.reset();
    nv12_.Reset();
    D3D11_TEXTURE2D_DESC desc = textureDescription(width, height, DXGI_FORMAT_B8G8R8A8_UNORM,
                                                   D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET);
    desc.MiscFlags = D3D11_RESOURCE_MISC_SHARED;
    if (FAILED(device_->CreateTexture2D(&desc, nullptr, &shared_))) {
        return false;
    }
    ComPtr<IDXGIResource> resource;
    if (SUCCEEDED(shared_.As(&resource))) {
        resource->GetSharedHandle(&sharedHandle_);
    }
    processor_.create(device_.Get(), context_.Get(), width, height);
    D3D11_TEXTURE2D_DESC nv12 = desc;
    nv12.Format = DXGI_FORMAT_NV12;
    nv12.MiscFlags = 0;
    // The NV12 texture is tried with the decoder bind flag first, then as a shader and
    // render-target texture if that is refused.
    nv12.BindFlags = D3D11_BIND_DECODER;
    if (FAILED(device_->CreateTexture2D(&nv12, nullptr, &nv12_))) {
        nv12.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
        device_->CreateTexture2D(&nv12, nullptr, &nv12_);
    }
    return processor_.ready() && nv12_;
}

// Clearing outputTypeSet_ makes the next negotiation run in full.
void MfDecoderBackend::flush() {
    decoder_->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0);
    outputTypeSet_ = false;
}

// Each unit is copied into its own memory buffer. The sample time advances even when ProcessInput
// refuses the sample. MF_E_NOTACCEPTING becomes NotAccepting; any other failure, buffer allocation
// included, is a rejection carrying the HRESULT.
FeedResult MfDecoderBackend::feed(std::span<const uint8_t> bytes) {
    ComPtr<IMFMediaBuffer> buffer;
    ComPtr<IMFSample> sample;
    BYTE* data = nullptr;
    HRESULT hr = MFCreateMemoryBuffer(static_cast<DWORD>(bytes.size()), &buffer);
    if (SUCCEEDED(hr)) {
        hr = buffer->Lock(&data, nullptr, nullptr);
    }
    if (SUCCEEDED(hr)) {
        std::memcpy(data, bytes.data(), bytes.size());
        buffer->Unlock();
        buffer->SetCurrentLength(static_cast<DWORD>(bytes.size()));
        hr = MFCreateSample(&sample);
    }
    if (SUCCEEDED(hr)) {
        sample->AddBuffer(buffer.Get());
        sample->SetSampleTime(sampleTime_);
        sample->SetSampleDuration(kFrameDuration);
        sampleTime_ += kFrameDuration;
        hr = decoder_->ProcessInput(0, sample.Get(), 0);
    }
    if (hr == MF_E_NOTACCEPTING) {
        return {FeedStatus::NotAccepting, hr};
    }
    if (FAILED(hr)) {
        return {FeedStatus::Rejected, hr};
    }
    return {};
}

// MF_E_TRANSFORM_NEED_MORE_INPUT ends a normal drain. A stream change forces renegotiation, while
// a missing type negotiates without forcing. A fourth renegotiation, a failed negotiation or any
// other failure ends the drain, and lastStatus holds that HRESULT.
int MfDecoderBackend::drainOutput(int64_t& lastStatus) {
    int converted = 0;
    int renegotiations = 0;
    for (;;) {
        DWORD minBuffer = kMinOutputBuffer;
        if (width_ > 0 && height_ > 0) {
            // Example: 1920×1080 gives 3,110,400 + 4096 = 3,114,496 bytes, which is above the
            // floor and so is used.
            minBuffer = std::max<DWORD>(minBuffer, static_cast<DWORD>(width_ * height_ * 3 / 2 + 4096));
        }
        const MfOutput output = processOutput(decoder_.Get(), minBuffer);
        const HRESULT hr = output.result;
        lastStatus = hr;
        if (hr == MF_E_TRANSFORM_NEED_MORE_INPUT) {
            break;
        }
        if (hr == MF_E_TRANSFORM_STREAM_CHANGE || hr == MF_E_TRANSFORM_TYPE_NOT_SET) {
            if (++renegotiations > kMaxRenegotiations ||
                !_negotiateOutput(hr == MF_E_TRANSFORM_STREAM_CHANGE)) {
                break;
            }
            continue;
        }
        if (FAILED(hr)) {
            break;
        }
        // A successful output without a sample, or one that fails to convert, is not counted.
        if (output.sample && _convertSample(output.sample.Get())) {
            ++converted;
        }
    }
    return converted;
}

// A texture-backed buffer is blitted directly from the decoder's texture, and the output objects
// are resized to that texture first. A system-memory buffer needs a size already known from
// negotiation and is uploaded into nv12_ first.
bool MfDecoderBackend::_convertSample(IMFSample* sample) {
    ComPtr<IMFMediaBuffer> buffer;
    if (FAILED(sample->ConvertToContiguousBuffer(&buffer))) {
        return false;
    }
    ComPtr<IMFDXGIBuffer> dxgi;
    if (SUCCEEDED(buffer.As(&dxgi))) {
        ComPtr<ID3D11Texture2D> texture;
        UINT subresource = 0;
        if (FAILED(dxgi->GetResource(IID_PPV_ARGS(&texture))) ||
            FAILED(dxgi->GetSubresourceIndex(&subresource))) {
            return false;
        }
        D3D11_TEXTURE2D_DESC desc{};
        texture->GetDesc(&desc);
        if (!_ensureOutputObjects(static_cast<int>(desc.Width), static_cast<int>(desc.Height))) {
            return false;
        }
        width_ = static_cast<int>(desc.Width);
        height_ = static_cast<int>(desc.Height);
        return _convert(texture.Get(), subresource);
    }
    if (width_ <= 0 || height_ <= 0 || !_ensureOutputObjects(width_, height_)) {
        return false;
    }
    // A picture in system memory is uploaded once into the NV12 texture.
    ComPtr<IMF2DBuffer> planar;
    BYTE* data = nullptr;
    LONG pitch = 0;
    bool locked2d = SUCCEEDED(buffer.As(&planar)) && SUCCEEDED(planar->Lock2D(&data, &pitch));
    if (!locked2d) {
        if (FAILED(buffer->Lock(&data, nullptr, nullptr))) {
            return false;
        }
        // Without a 2D buffer, rows are taken to be width_ bytes apart.
        pitch = width_;
    }
    context_->UpdateSubresource(nv12_.Get(), 0, nullptr, data, static_cast<UINT>(pitch), 0);
    // Unlocking comes after the copy because data points into the locked buffer.
    if (locked2d) {
        planar->Unlock2D();
    } else {
        buffer->Unlock();
    }
    return _convert(nv12_.Get(), 0);
}

bool MfDecoderBackend::_convert(ID3D11Texture2D* texture, UINT subresource) {
    if (!shared_) {
        return false;
    }
    // A decoder's texture array holds its pictures as array slices.
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    // A subresource index is slice × MipLevels + mip, so dividing gives the array slice. Example:
    // with one mip level, subresource 5 is slice 5.
    const UINT slice = desc.MipLevels ? subresource / desc.MipLevels : subresource;
    const bool ok = processor_.blit(texture, slice, shared_.Get());
    // The UI's device reads the shared texture: the work must be submitted.
    context_->Flush();
    return ok;
}

// Stride 0: the UI opens the texture through its shared handle and reads no pixels from memory.
DisplaySurface MfDecoderBackend::surface() const {
    if (!shared_ || !sharedHandle_) {
        return {};
    }
    return {sharedHandle_, width_, height_, 0};
}

std::unique_ptr<DecoderBackend> makePlatformDecoderBackend() {
    return std::make_unique<MfDecoderBackend>();
}

}  // namespace corvane
