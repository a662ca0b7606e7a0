// The Direct3D 11 device that video work runs on: the default adapter, BGRA
// and video support, and multithread protection, because Media Foundation's
// own threads (encoder, decoder) and the video processor use it alongside
// its owner. Shared by the Windows capture and the Windows decoder.
#pragma once

#include <d3d11.h>
#include <wrl/client.h>

namespace corvane {

// False when no such device can be made.
bool createVideoDevice(Microsoft::WRL::ComPtr<ID3D11Device>& device,
                       Microsoft::WRL::ComPtr<ID3D11DeviceContext>& context);

// A plain 2D texture description: one mip level, one array slice, no
// multisampling, default usage.
D3D11_TEXTURE2D_DESC textureDescription(int width, int height, DXGI_FORMAT format, UINT bindFlags);

}  // namespace corvane
