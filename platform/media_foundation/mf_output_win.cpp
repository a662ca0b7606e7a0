#include "platform/media_foundation/mf_output_win.h"

#include <mfapi.h>

#include <algorithm>

namespace corvane {

using Microsoft::WRL::ComPtr;

MfOutput processOutput(IMFTransform* transform, DWORD minBufferBytes) {
    MfOutput out;
    MFT_OUTPUT_STREAM_INFO info{};
    transform->GetOutputStreamInfo(0, &info);
    ComPtr<IMFSample> own;
    if ((info.dwFlags & (MFT_OUTPUT_STREAM_PROVIDES_SAMPLES | MFT_OUTPUT_STREAM_CAN_PROVIDE_SAMPLES)) == 0) {
        ComPtr<IMFMediaBuffer> memory;
        out.result = MFCreateSample(&own);
        if (SUCCEEDED(out.result)) {
            out.result = MFCreateMemoryBuffer(std::max(info.cbSize, minBufferBytes), &memory);
        }
        if (SUCCEEDED(out.result)) {
            out.result = own->AddBuffer(memory.Get());
        }
        if (FAILED(out.result)) {
            return out;
        }
    }
    MFT_OUTPUT_DATA_BUFFER output{};
    output.pSample = own.Get();
    DWORD status = 0;
    out.result = transform->ProcessOutput(0, 1, &output, &status);
    if (output.pEvents) {
        output.pEvents->Release();
    }
    if (output.pSample && output.pSample != own.Get()) {
        // A sample the transform allocated is ours to release.
        out.sample.Attach(output.pSample);
    } else if (SUCCEEDED(out.result)) {
        out.sample = own;
    }
    return out;
}

}  // namespace corvane
