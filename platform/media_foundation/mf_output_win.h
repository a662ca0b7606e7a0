// One ProcessOutput call on stream 0 of a Media Foundation transform, as the
// encoder and the decoder both make it: a sample with a memory buffer is
// supplied when the transform does not provide its own, the returned events
// are released, and whichever sample carries the output is owned here.
#pragma once

#include <mftransform.h>
#include <wrl/client.h>

namespace corvane {

struct MfOutput {
    // ProcessOutput's result, or the failure to make the sample.
    HRESULT result = E_FAIL;
    // The output, when the call produced one.
    Microsoft::WRL::ComPtr<IMFSample> sample;
};

// A supplied sample's buffer holds at least `minBufferBytes`, and at least what
// the transform asks for.
MfOutput processOutput(IMFTransform* transform, DWORD minBufferBytes);

}  // namespace corvane
