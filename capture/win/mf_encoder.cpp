/*
 * Encodes NV12 Direct3D textures to H.264 with a Media Foundation transform: a hardware one if any
 * is registered, otherwise a synchronous software one. create chooses and activates it, gives
 * hardware ones the DXGI device manager, sets the output type and then the input type, applies
 * codec settings and starts streaming. Asynchronous transforms take input only after a
 * METransformNeedInput event and give one sample per METransformHaveOutput; synchronous ones are
 * drained after each input until they have nothing more. Every encoded sample reaches the sink
 * with a flag telling whether it is a clean point.
 */
#include "capture/win/mf_encoder.h"

#include <codecapi.h>
#include <mferror.h>

#include "capture/capture_settings.h"
#include "platform/media_foundation/mf_activate_list_win.h"
#include "platform/media_foundation/mf_device_manager_win.h"
#include "platform/media_foundation/mf_output_win.h"

namespace corvane::win_capture {
namespace {

constexpr DWORD kMinOutputBuffer = 0x100000;
// An encoder that keeps announcing stream changes gets this many retries per drain.
constexpr int kStreamChangeRetries = 3;

// The first call's size counts the terminating null, hence size − 1 characters; a null or empty
// text gives an empty string.
std::string utf8(const wchar_t* text) {
    if (!text) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) {
        return {};
    }
    std::string out(static_cast<size_t>(size - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

// Sets one unsigned 32-bit codec property; the result is not checked.
void setUint(ICodecAPI* api, const GUID& key, ULONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_UI4;
    v.ulVal = value;
    api->SetValue(&key, &v);
}

}  // namespace

// Releases in a fixed order: event generator and codec interface first, the transform next, the
// device manager last.
MfEncoder::~MfEncoder() {
    events_.Reset();
    codecApi_.Reset();
    transform_.Reset();
    deviceManager_.Reset();
}

std::string MfEncoder::create(ID3D11Device* device, int width, int height, int fps, int bitrate,
                              std::string& name) {
    deviceManager_ = makeDeviceManager(device);
    if (!deviceManager_) {
        return "MFCreateDXGIDeviceManager";
    }
    bool hardware = false;
    std::string error = _choose(name, hardware);
    if (!error.empty()) {
        return error;
    }
    ComPtr<IMFAttributes> attributes;
    UINT32 async = 0;
    // An asynchronous transform is unlocked before use, and async_ switches encode to event-driven
    // input and output.
    if (SUCCEEDED(transform_->GetAttributes(&attributes)) &&
        SUCCEEDED(attributes->GetUINT32(MF_TRANSFORM_ASYNC, &async)) && async != 0) {
        async_ = true;
        attributes->SetUINT32(MF_TRANSFORM_ASYNC_UNLOCK, TRUE);
    }
    // Only hardware transforms get the device manager, and a failure here fails create.
    if (hardware &&
        FAILED(transform_->ProcessMessage(MFT_MESSAGE_SET_D3D_MANAGER,
                                          reinterpret_cast<ULONG_PTR>(deviceManager_.Get())))) {
        return "SET_D3D_MANAGER";
    }
    // Output type first, then input type; either failing fails create.
    error = _setTypes(width, height, fps, bitrate);
    if (!error.empty()) {
        return error;
    }
    // mingw-w64 has no __uuidof for ICodecAPI; the IID comes from strmiids.
    if (SUCCEEDED(transform_->QueryInterface(
            IID_ICodecAPI, reinterpret_cast<void**>(codecApi_.ReleaseAndGetAddressOf())))) {
        _configureCodec(fps, bitrate);
    }
    if (async_) {
        transform_.As(&events_);
    }
    // Flush, begin streaming and start of stream, in this order, after all types and settings; the
    // results are not checked.
    transform_->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0);
    transform_->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0);
    transform_->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0);
    return {};
}

std::string MfEncoder::_choose(std::string& name, bool& hardware) {
    const MFT_REGISTER_TYPE_INFO output{MFMediaType_Video, MFVideoFormat_H264};
    const MfActivateList hardwareEncoders(MFT_CATEGORY_VIDEO_ENCODER,
                                          MFT_ENUM_FLAG_HARDWARE | MFT_ENUM_FLAG_SORTANDFILTER, nullptr, &output);
    // The first entry of the sorted hardware list always wins; the software list is searched only
    // when that list is empty.
    hardware = !hardwareEncoders.empty();
    if (hardware) {
        return _activate(hardwareEncoders.first(), true, name);
    }
    const MfActivateList softwareEncoders(MFT_CATEGORY_VIDEO_ENCODER,
                                          MFT_ENUM_FLAG_SYNCMFT | MFT_ENUM_FLAG_SORTANDFILTER, nullptr, &output);
    if (softwareEncoders.empty()) {
        return "H.264-кодировщик не найден";
    }
    return _activate(softwareEncoders.first(), false, name);
}

std::string MfEncoder::_activate(IMFActivate* encoder, bool hardware, std::string& name) {
    wchar_t* friendly = nullptr;
    UINT32 length = 0;
    if (SUCCEEDED(encoder->GetAllocatedString(MFT_FRIENDLY_NAME_Attribute, &friendly, &length))) {
        name = utf8(friendly);
        CoTaskMemFree(friendly);
    }
    // The suffix is added even when the friendly name could not be read.
    name += hardware ? " (аппаратный)" : " (ПРОГРАММНЫЙ)";
    if (FAILED(encoder->ActivateObject(IID_PPV_ARGS(&transform_)))) {
        return "ActivateObject";
    }
    return {};
}

std::string MfEncoder::_setTypes(int width, int height, int fps, int bitrate) {
    ComPtr<IMFMediaType> output;
    if (FAILED(MFCreateMediaType(&output))) {
        return "SetOutputType";
    }
    output->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    output->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_H264);
    output->SetUINT32(MF_MT_AVG_BITRATE, static_cast<UINT32>(bitrate));
    MFSetAttributeSize(output.Get(), MF_MT_FRAME_SIZE, static_cast<UINT32>(width),
                       static_cast<UINT32>(height));
    MFSetAttributeRatio(output.Get(), MF_MT_FRAME_RATE, static_cast<UINT32>(fps), 1);
    MFSetAttributeRatio(output.Get(), MF_MT_PIXEL_ASPECT_RATIO, 1, 1);
    output->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive);
    output->SetUINT32(MF_MT_MPEG2_PROFILE, eAVEncH264VProfile_High);
    // Key-frame spacing in frames is kGopSeconds × fps, so at 30 fps each second of GOP adds 30
    // frames; _configureCodec sets the same as the GOP size.
    output->SetUINT32(MF_MT_MAX_KEYFRAME_SPACING, static_cast<UINT32>(kGopSeconds * fps));
    if (FAILED(transform_->SetOutputType(0, output.Get(), 0))) {
        return "SetOutputType";
    }
    ComPtr<IMFMediaType> input;
    if (FAILED(MFCreateMediaType(&input))) {
        return "SetInputType";
    }
    input->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    // The input has the same size and rate as the output, with NV12 as the pixel format.
    input->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12);
    MFSetAttributeSize(input.Get(), MF_MT_FRAME_SIZE, static_cast<UINT32>(width),
                       static_cast<UINT32>(height));
    MFSetAttributeRatio(input.Get(), MF_MT_FRAME_RATE, static_cast<UINT32>(fps), 1);
    MFSetAttributeRatio(input.Get(), MF_MT_PIXEL_ASPECT_RATIO, 1, 1);
    input->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive);
    if (FAILED(transform_->SetInputType(0, input.Get(), 0))) {
        return "SetInputType";
    }
    return {};
}

void MfEncoder::_configureCodec(int fps, int bitrate) {
    // Results are ignored: encoders differ in what they honour.
    VARIANT lowLatency;
    VariantInit(&lowLatency);
    lowLatency.vt = VT_BOOL;
    lowLatency.boolVal = VARIANT_TRUE;
    codecApi_->SetValue(&CODECAPI_AVLowLatencyMode, &lowLatency);
    // Peak-constrained VBR: applyBitrate sets the mean from meanBitrate(bitrate) and the peak to
    // bitrate itself.
    setUint(codecApi_.Get(), CODECAPI_AVEncCommonRateControlMode,
            eAVEncCommonRateControlMode_PeakConstrainedVBR);
    applyBitrate(bitrate);
    setUint(codecApi_.Get(), CODECAPI_AVEncMPVGOPSize, static_cast<ULONG>(kGopSeconds * fps));
}

// Can be called after create to change the rate; does nothing when the transform has no ICodecAPI.
void MfEncoder::applyBitrate(int bitrate) {
    if (!codecApi_) {
        return;
    }
    setUint(codecApi_.Get(), CODECAPI_AVEncCommonMeanBitRate,
            static_cast<ULONG>(meanBitrate(bitrate)));
    setUint(codecApi_.Get(), CODECAPI_AVEncCommonMaxBitRate, static_cast<ULONG>(bitrate));
}

// A one-time request sent to the encoder; without ICodecAPI it is dropped.
void MfEncoder::forceKeyframe() {
    if (codecApi_) {
        setUint(codecApi_.Get(), CODECAPI_AVEncVideoForceKeyFrame, 1);
    }
}

// Gives an empty vector when there is no transform, no current output type or no blob, or when
// reading the blob fails.
std::vector<uint8_t> MfEncoder::readSequenceHeader() {
    std::vector<uint8_t> header;
    ComPtr<IMFMediaType> type;
    UINT32 size = 0;
    if (!transform_ || FAILED(transform_->GetOutputCurrentType(0, &type)) ||
        FAILED(type->GetBlobSize(MF_MT_MPEG_SEQUENCE_HEADER, &size)) || size == 0) {
        return header;
    }
    header.resize(size);
    if (FAILED(type->GetBlob(MF_MT_MPEG_SEQUENCE_HEADER, header.data(), size, nullptr))) {
        header.clear();
    }
    return header;
}

// Takes queued events without waiting until none are left: each NeedInput adds one input credit
// and each HaveOutput pulls one sample.
void MfEncoder::serveEvents(const EncoderOutputSink& sink) {
    if (!events_) {
        return;
    }
    for (;;) {
        ComPtr<IMFMediaEvent> event;
        if (FAILED(events_->GetEvent(MF_EVENT_FLAG_NO_WAIT, &event))) {
            return;
        }
        MediaEventType type = MEUnknown;
        event->GetType(&type);
        if (type == METransformNeedInput) {
            ++pendingInputs_;
        } else if (type == METransformHaveOutput) {
            _drain(sink, true);
        }
    }
}

bool MfEncoder::encode(ID3D11Texture2D* nv12, int64_t timeMs, double intervalMs,
                       const EncoderOutputSink& sink) {
    // Events are served before the input so that credits and finished output are current, and
    // again after it to pick up output the input produced.
    serveEvents(sink);
    if (async_) {
        // The encoder has not asked for input: the frame is dropped.
        if (pendingInputs_ == 0) {
            return false;
        }
        --pendingInputs_;
    }
    ComPtr<IMFMediaBuffer> buffer;
    ComPtr<IMFSample> sample;
    if (FAILED(MFCreateDXGISurfaceBuffer(__uuidof(ID3D11Texture2D), nv12, 0, FALSE, &buffer)) ||
        FAILED(MFCreateSample(&sample)) || FAILED(sample->AddBuffer(buffer.Get()))) {
        return false;
    }
    // Media Foundation times are in 100 ns units: a frame at 40 ms gets 400000, and an interval of
    // 1000/30 ms gets 333333.
    sample->SetSampleTime(timeMs * 10000);
    sample->SetSampleDuration(static_cast<LONGLONG>(intervalMs * 10000));
    // When ProcessInput fails, nothing is drained and false is returned.
    if (FAILED(transform_->ProcessInput(0, sample.Get(), 0))) {
        return false;
    }
    if (!async_) {
        _drain(sink, false);
    }
    serveEvents(sink);
    return true;
}

void MfEncoder::_drain(const EncoderOutputSink& sink, bool singlePass) {
    int streamChanges = 0;
    for (;;) {
        const MfOutput output = processOutput(transform_.Get(), kMinOutputBuffer);
        // A stream change restarts the loop up to kStreamChangeRetries times per drain; the fourth
        // counts as a failure and ends the drain.
        if (output.result == MF_E_TRANSFORM_STREAM_CHANGE && ++streamChanges <= kStreamChangeRetries) {
            continue;
        }
        // Any other failure ends the drain, including the transform's need for more input, which
        // is how a synchronous drain normally stops.
        if (FAILED(output.result)) {
            return;
        }
        ComPtr<IMFMediaBuffer> contiguous;
        BYTE* data = nullptr;
        DWORD length = 0;
        // A sample that cannot be made contiguous or locked is skipped, and the loop goes on.
        if (output.sample && SUCCEEDED(output.sample->ConvertToContiguousBuffer(&contiguous)) &&
            SUCCEEDED(contiguous->Lock(&data, nullptr, &length))) {
            UINT32 cleanPoint = 0;
            // cleanPoint stays 0 when the attribute is missing, so such samples are passed as
            // non-key.
            output.sample->GetUINT32(MFSampleExtension_CleanPoint, &cleanPoint);
            sink(std::span<const uint8_t>(data, length), cleanPoint != 0);
            contiguous->Unlock();
        }
        // Asynchronous mode takes one sample per HaveOutput event; synchronous mode keeps pulling
        // until a failure.
        if (singlePass) {
            return;
        }
    }
}

// Sends end of stream, a drain request and end of streaming, in this order; any output from the
// drain is not passed to a sink here.
void MfEncoder::endStream() {
    if (!transform_) {
        return;
    }
    transform_->ProcessMessage(MFT_MESSAGE_NOTIFY_END_OF_STREAM, 0);
    transform_->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0);
    transform_->ProcessMessage(MFT_MESSAGE_NOTIFY_END_STREAMING, 0);
}

}  // namespace corvane::win_capture
