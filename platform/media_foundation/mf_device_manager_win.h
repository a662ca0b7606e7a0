// The DXGI device manager through which a Media Foundation transform works
// on the GPU, over the given Direct3D 11 device. The encoder and the
// decoder each make one for their device.
#pragma once

#include <d3d11.h>
#include <mfobjects.h>
#include <wrl/client.h>

namespace corvane {

// Null when it cannot be made or will not take the device.
Microsoft::WRL::ComPtr<IMFDXGIDeviceManager> makeDeviceManager(ID3D11Device* device);

}  // namespace corvane
